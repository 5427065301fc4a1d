/*
 * Checks the loader of model containers, from memory and from disk. A container is a 40-byte hash,
 * three 32-bit sizes, optional padding, a JSON configuration, a JSON file map and then the file
 * contents one after another. The helpers put such bytes together, valid or deliberately broken,
 * and load or failure passes them to the loader. Contents are cut out and decrypted while the
 * loader is constructed, so entry errors appear there and any cipher setting must already be in
 * place. The last test measures process memory to show that large files are not read whole.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <filesystem>

#include "ModelfileTestSupport.h"
#include "common/PathConversion.h"
#include "common/QimException.h"
#include "modelfile/TivBlobLoader.h"
#include "support/TempDir.h"

using namespace tolva_test;
using TOLVA::COMMON::QimFileReadFailureException;
using TOLVA::TivReader::TivBlobLoader;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef01234567";

void putU32(std::string& out, uint32_t v) {
    // The lowest byte goes first, so 52 is written as 34 00 00 00 in hex.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// Header with explicit sizes, then the rest of the container as given.
std::string raw(uint32_t headerSize, uint32_t configSize, uint32_t mapSize, const std::string& rest) {
    std::string out = kHash;
    putU32(out, headerSize);
    putU32(out, configSize);
    putU32(out, mapSize);
    return out + rest;
}

std::string container(const std::string& config, const std::string& map, const std::string& data = "") {
    // 52 is the 40-byte hash plus three 4-byte sizes, so the configuration follows with no
    // padding.
    return raw(52, static_cast<uint32_t>(config.size()), static_cast<uint32_t>(map.size()), config + map + data);
}

TivBlobLoader load(const std::string& bytes, bool readFiles = true) {
    // Many tests pass a temporary string that is gone once the loader is returned, so the loader
    // has to own whatever it hands out later.
    return TivBlobLoader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), readFiles);
}

TivBlobLoader load(const std::vector<uint8_t>& bytes, bool readFiles = true) {
    return TivBlobLoader(bytes.data(), bytes.size(), readFiles);
}

// The loader's failure text; fails the test when it is not a QimFileReadFailureException.
template <typename Bytes>
std::string failure(const Bytes& bytes, bool readFiles = true) {
    try {
        // The result is dropped, as only an exception from the constructor matters here.
        load(bytes, readFiles);
    } catch (const QimFileReadFailureException& e) {
        return e.what();
    }
    ADD_FAILURE() << "container accepted";
    return {};
}

std::string content(const TivBlobLoader& l, const std::string& uid) {
    const auto v = l.getFileContent(uid);
    return std::string(v->begin(), v->end());
}

// Searching backwards from position 0 can match only at the start of the text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

const std::string kConfigParse = "TivBlobLoader::readConfigurationData: Failed to parse config data: ";
const std::string kMapParse = "TivBlobLoader::readFilesMapData: Failed to parse files map data: ";
const std::string kWrapped = "TivBlobLoader::readFiles: Failed to get file content: ";

}  // namespace

TEST(TivBlobLoader, HeaderChecks) {
    const std::string invalid = "TivBlobLoader::readHeader: Invalid blob size";
    // One byte less than the fixed part of the header.
    EXPECT_EQ(failure(std::string(51, 'x')), invalid);
    EXPECT_TRUE(startsWith(failure(raw(52, 0, 0, "")), kConfigParse));  // exactly 52 bytes: empty config
    EXPECT_EQ(failure(raw(52, 3, 2, "{}[]")), invalid);                   // one byte short
    // The true sum is 2^33, which becomes 0 in 32 bits and would pass a check against the 56 bytes
    // present.
    EXPECT_EQ(failure(raw(0xFFFFFFFFu, 0xFFFFFFFFu, 2, "{}[]")), invalid);  // wraps in 32 bits
    // Here 52 + 2 + 0xFFFFFFFF wraps to 53, again less than the actual size.
    EXPECT_EQ(failure(raw(52, 2, 0xFFFFFFFFu, "{}[]")), invalid);

    // The header size of 60 covers 8 bytes of padding. They hold opening JSON characters, so a
    // parser that started at byte 52 instead of 60 would fail.
    const auto padded = load(raw(60, 2, 2, std::string("\x01\x02{\"[xyz", 8) + "{}[]"));
    EXPECT_EQ(padded.getConfigHash(), kHash);
    EXPECT_TRUE(padded.getMainConfig().is_object());
}

TEST(TivBlobLoader, HashKeepsAnyBytes) {
    std::string bytes = container("{}", "[]");
    // The hash is raw bytes: a zero must not end it early, and the last byte need not be valid
    // text.
    bytes[0] = '\0';
    bytes[39] = '\xff';
    const auto hash = load(bytes).getConfigHash();
    ASSERT_EQ(hash.size(), 40u);
    EXPECT_EQ(hash[0], '\0');
    EXPECT_EQ(hash[39], '\xff');
}

TEST(TivBlobLoader, SectionsHoldExactlyOneDocument) {
    EXPECT_EQ(load(container(" \n{\"a\": 1}\t ", "[]")).getMainConfig().at("a"), 1);
    // A second document, trailing text, comments and blank input are refused. Each is tried in
    // both sections, with the other one valid, so the prefix shows which section failed.
    for (const std::string bad : {"{} {}", "{}x", "// c\n{}", "{/* c */}", "", "  "}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(startsWith(failure(container(bad, "[]")), kConfigParse));
        EXPECT_TRUE(startsWith(failure(container("{}", bad)), kMapParse));
    }
}

TEST(TivBlobLoader, DeepNestingIsRefusedAsParseError) {
    // A depth of 128 is the last one accepted. The very deep case must end in the same parse error
    // and not exhaust the stack.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(load(container(nested(128), "[]")));
    EXPECT_TRUE(startsWith(failure(container(nested(129), "[]")), kConfigParse));
    EXPECT_TRUE(startsWith(failure(container("{}", nested(100000))), kMapParse));
}

TEST(TivBlobLoader, ContentsFollowOneAnother) {
    // The unknown member is ignored, and so are the bytes left over after the last entry.
    const std::string map =
        R"([{"fileUid":"a","size":10},{"fileUid":"b","size":20,"other":true},{"fileUid":"e","size":0}])";
    const auto l = load(container("{}", map, std::string(10, 'A') + std::string(20, 'B') + "trailing"));
    EXPECT_EQ(content(l, "a"), std::string(10, 'A'));
    EXPECT_EQ(content(l, "b"), std::string(20, 'B'));
    // An entry of size zero exists with empty content, unlike the unknown name below, which
    // throws.
    EXPECT_TRUE(l.getFileContent("e")->empty());
    // Repeated lookups return the same object, not a new copy each time.
    EXPECT_EQ(l.getFileContent("a").get(), l.getFileContent("a").get());
    EXPECT_THROW(l.getFileContent("c"), QimFileReadFailureException);
}

TEST(TivBlobLoader, FractionalSizeIsTruncatedAndDuplicateUidKeepsFirst) {
    const std::string map = R"([{"fileUid":"x","size":3.9},{"fileUid":"x","size":2},{"fileUid":"y","size":1}])";
    const auto l = load(container("{}", map, "abcdef"));
    // 3.9 counts as 3, so x is abc; de belongs to the second x.
    EXPECT_EQ(content(l, "x"), "abc");
    EXPECT_EQ(content(l, "y"), "f");  // the dropped duplicate still took its two bytes
}

TEST(TivBlobLoader, EncryptedEntriesAreDecryptedInPlace) {
    // The setting must be there before load, because decryption happens during construction.
    CipherEnv env(kKeyHex, kIvHex);
    tolva_tools::ContainerSpec spec;
    spec.configText = R"({"k":"v"})";
    // 17 bytes are stored as 32. The next entry therefore starts in the right place only if the
    // loader advances by the stored size and not the decrypted one.
    spec.files.push_back({"secret", bytes(std::string(17, 's')), true});
    spec.files.push_back({"plain", bytes("after"), false});
    // An explicit encrypted: false has to behave like a missing member.
    spec.files.push_back({"off", bytes("no"), false, {{"encrypted", false}}});
    const auto l = load(tolva_tools::buildContainer(spec, fixtureKey()));
    EXPECT_EQ(content(l, "secret"), std::string(17, 's'));
    EXPECT_EQ(content(l, "plain"), "after");  // begins 32 stored bytes after the first
    EXPECT_EQ(content(l, "off"), "no");
}

TEST(TivBlobLoader, WrappedEntryFailures) {
    // With a valid key in place the encrypted cases get past the setting and fail on their data.
    CipherEnv env(kKeyHex, kIvHex);
    struct Case {
        std::string map;
        std::string data;
        std::string inner;  // expected start of the text after the wrapper; empty: any
    };
    // The first two cases run out of data, the second only because 2 + 3 exceeds the 4 bytes left.
    // -0.5 is refused although it would truncate to 0. 4294967296 is one too many for 32 bits,
    // while 4294967295 is a legal size that then fails for lack of data.
    const Case cases[] = {
        {R"([{"fileUid":"a","size":5}])", "abcd", "TivBlobLoader::readFiles: Invalid blob size"},
        {R"([{"fileUid":"a","size":2},{"fileUid":"b","size":3}])", "abcd", "TivBlobLoader::readFiles: Invalid blob size"},
        {R"([{"fileUid":"a","size":4,"encrypted":"yes"}])", "abcd", "[json.exception.type_error"},
        {R"([{"fileUid":"a","size":"4"}])", "abcd", "[json.exception.type_error"},
        {R"([{"size":4}])", "abcd", "[json.exception.out_of_range"},
        {R"([{"fileUid":7,"size":4}])", "abcd", "[json.exception.type_error"},
        {R"([{"fileUid":"a"}])", "abcd", "[json.exception.out_of_range"},
        {R"([5])", "abcd", "[json.exception.type_error"},
        {R"([{"fileUid":"a","size":0,"encrypted":true}])", "", "Invalid input argument"},
        {R"([{"fileUid":"a","size":4,"encrypted":true}])", "abcd", "CryptoAlgoOpenssl::decrypt: Invalid input argument"},
        {R"([{"fileUid":"a","size":16,"encrypted":true}])", std::string(16, 'z'), "Error in EVP_CipherFinal"},
        {R"([{"fileUid":"a","size":-1}])", "abcd", "TivBlobLoader::readFiles: Invalid file size"},
        {R"([{"fileUid":"a","size":-0.5}])", "abcd", "TivBlobLoader::readFiles: Invalid file size"},
        {R"([{"fileUid":"a","size":4294967296}])", "abcd", "TivBlobLoader::readFiles: Invalid file size"},
        {R"([{"fileUid":"a","size":1e300}])", "abcd", "TivBlobLoader::readFiles: Invalid file size"},
        {R"([{"fileUid":"a","size":4294967295}])", "abcd", "TivBlobLoader::readFiles: Invalid blob size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        const std::string text = failure(container("{}", c.map, c.data));
        // This must stop the test, because substr throws when the text is shorter than the
        // wrapper.
        ASSERT_TRUE(startsWith(text, kWrapped)) << text;
        EXPECT_TRUE(startsWith(text.substr(kWrapped.size()), c.inner)) << text;
    }
}

TEST(TivBlobLoader, EncryptedEntryWithoutKeySettingFailsClearly) {
    tolva_tools::ContainerSpec spec;
    spec.configText = "{}";
    spec.files.push_back({"secret", bytes("payload"), true});
    // The container is encrypted with an explicit key, so clearing the variables afterwards
    // affects only the loading.
    const auto bytesOut = tolva_tools::buildContainer(spec, fixtureKey());
    CipherEnv env(std::nullopt, std::nullopt);
    const std::string text = failure(bytesOut);
    EXPECT_TRUE(startsWith(text, kWrapped + "CryptoAlgoOpenssl::decrypt: model cipher setting: ")) << text;
    EXPECT_NE(text.find("QX_MODEL_CIPHER_KEY"), std::string::npos);
    // Without encrypted entries no setting is needed.
    EXPECT_NO_THROW(load(container("{}", R"([{"fileUid":"a","size":1}])", "a")));
}

TEST(TivBlobLoader, FilesMapShape) {
    // The map is valid JSON but not an array, so it gets past the parser and is refused without
    // the wrapper text.
    EXPECT_EQ(failure(container("{}", R"({"fileUid":"a","size":1})", "a")),
              "TivBlobLoader::readFiles: Invalid fileMapData");
    EXPECT_EQ(failure(container("{}", "null")), "TivBlobLoader::readFiles: Invalid fileMapData");
    EXPECT_THROW(load(container("{}", "[]")).getFileContent(""), QimFileReadFailureException);
}

TEST(TivBlobLoader, ConfigOnlyModeReadsNoContents) {
    // Without reading files the map only has to be valid JSON, so an object in place of an array
    // is accepted.
    const auto l = load(container(R"({"m":1})", R"({"not":"an array"})"), false);
    EXPECT_EQ(l.getMainConfig().at("m"), 1);
    // The map claims 99 bytes that do not exist. This goes unnoticed because no content is read,
    // and the listed name is then not found.
    const auto listed = load(container("{}", R"([{"fileUid":"a","size":99}])"), false);
    try {
        listed.getFileContent("a");
        FAIL();
    } catch (const QimFileReadFailureException& e) {
        EXPECT_STREQ(e.what(), "TivBlobLoader::getFileContent: File not found");
    }
}

TEST(TivBlobLoader, OpensFilesByWidePath) {
    TempDir dir;
    // The name mixes two-byte and three-byte UTF-8 characters, so converting to a wide path and
    // back has to be exact.
    const auto nonAscii = dir.path() / "mod\xc3\xa8les-\xe6\xa8\xa1\xe5\x9e\x8b";
    std::filesystem::create_directories(nonAscii);
    writeFile(nonAscii / "m.tiv", container(R"({"ok":true})", R"([{"fileUid":"a","size":2}])", "hi"));
    const std::wstring wide = TOLVA::COMMON::pathToWide(nonAscii / "m.tiv");
    const TivBlobLoader l(wide, true);
    EXPECT_EQ(content(l, "a"), "hi");
    EXPECT_EQ(l.getMainConfig().at("ok"), true);

    const std::string openPrefix = "TivBlobLoader::TivBlobLoader: failed to open the tiv file: ";
    const auto missing = dir.path() / "missing.tiv";
    try {
        TivBlobLoader(TOLVA::COMMON::pathToWide(missing), true);
        FAIL();
    } catch (const QimFileReadFailureException& e) {
        // The message carries the narrow form of the path, although the loader was given the wide
        // one.
        EXPECT_EQ(e.what(), openPrefix + missing.string());
    }
    // A directory and a FIFO without writer fail with the same message, without blocking.
    const auto fifo = dir.path() / "fifo.tiv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The contents are not even asked for here, so the failure has to come from opening the file.
    for (const auto& p : {dir.path(), fifo}) {
        EXPECT_THROW(TivBlobLoader(TOLVA::COMMON::pathToWide(p), false), QimFileReadFailureException);
    }
    // A wide path with no narrow form fails with the platform's file-system error.
    EXPECT_THROW(TivBlobLoader(std::wstring(L"a\xD800"), true), std::filesystem::filesystem_error);
}

namespace {

// Peak resident memory of this process in KiB.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this value in KiB. It is a high-water mark that never falls, so a difference
    // shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

}  // namespace

// A file over the cap is refused from its size alone; a file is read in pieces, so
// memory holds the documents and one copy of each contained file, never the whole
// file. The big parts are sparse: they cost no disk, only memory when read.
TEST(TivBlobLoader, FilesAreCappedAndReadInPieces) {
    TempDir dir;
    const auto huge = dir.path() / "huge.tiv";
    writeFile(huge, container("{}", "[]"));
    // One byte over the cap is the smallest size that must be refused; the container at the start
    // of the file is valid.
    std::filesystem::resize_file(huge, TOLVA::TivReader::kMaxContainerFileSize + 1);
    try {
        TivBlobLoader(TOLVA::COMMON::pathToWide(huge), false);
        FAIL();
    } catch (const QimFileReadFailureException& e) {
        EXPECT_STREQ(e.what(), "TivBlobLoader::TivBlobLoader: the tiv file is larger than 1073741824 bytes");
    }

    // 256 MiB of file data, of which the configuration uses none.
    constexpr uint32_t kUnused = 256u << 20;
    const auto big = dir.path() / "big.tiv";
    writeFile(big, container(R"({"ok":true})", R"([{"fileUid":"a","size":2},{"fileUid":"unused","size":)" +
                                                    std::to_string(kUnused) + "}]",
                             "hi"));
    // The file grows by exactly the size the map gives for the second entry, so the data section
    // is complete and reads as zeros.
    std::filesystem::resize_file(big, std::filesystem::file_size(big) + kUnused);
    // Taken before either load. The configuration-only load must come first, since the full one
    // raises the peak for good.
    const long before = peakKiB();
    {
        const TivBlobLoader configOnly(TOLVA::COMMON::pathToWide(big), false);
        EXPECT_EQ(configOnly.getMainConfig().at("ok"), true);
    }
    // 32L << 10 KiB is 32 MiB, far below the 256 MiB that reading the contents would add.
    EXPECT_LT(peakKiB() - before, 32L << 10) << "configuration-only reading read the file data";
    {
        const TivBlobLoader all(TOLVA::COMMON::pathToWide(big), true);
        EXPECT_EQ(content(all, "a"), "hi");
        // The bound below is 262144 + 65536 KiB, or 320 MiB. One copy of this entry fits, while
        // two would need 512 MiB.
        EXPECT_EQ(all.getFileContent("unused")->size(), kUnused);
    }
    // One copy of the entry (256 MiB), not a second one of the whole file.
    EXPECT_LT(peakKiB() - before, (kUnused >> 10) + (64L << 10));
}
