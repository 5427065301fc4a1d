/*
 * Checks the container writer and the two command-line tools built around it. The writer's
 * encryption is compared with stored vectors and with the openssl command, and its layout with
 * bytes put together by hand. The tools are run through a shell: one builds a container from a
 * recipe, then the other prints it with and without the key.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "ModelfileTestSupport.h"
#include "support/TempDir.h"

using namespace tolva_test;
using tolva_tools::bytesFromHex;

namespace {

struct CommandResult {
    int status;
    std::string out;
};

// Runs a shell command and collects its standard output (and error, when redirected).
CommandResult run(const std::string& command) {
    // The deleter closes the pipe if appending to the output throws.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
    // The explicit pclose is needed for its return value, the wait status; release keeps the
    // deleter from closing the stream a second time.
    const int status = pclose(pipe.release());
    return {WEXITSTATUS(status), out};
}

// Single quotes protect spaces and other special characters from the shell; the path itself must
// not contain a single quote.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

TEST(ContainerWriter, EncryptionMatchesKnownAnswers) {
    for (const auto& v : aesVectors()) {
        EXPECT_EQ(tolva_tools::aesCbcEncrypt(bytesFromHex(v.plainHex), fixtureKey()), bytesFromHex(v.cipherHex));
    }
}

TEST(ContainerWriter, EncryptionMatchesOpensslCommand) {
    TempDir dir;
    std::string plain;
    // 37 is odd, so the sequence runs through all 256 byte values, zero included. 1000 is not a
    // multiple of 16, so the last block needs padding.
    for (int i = 0; i < 1000; ++i) plain.push_back(static_cast<char>((i * 37) & 0xFF));
    writeFile(dir.path() / "plain.bin", plain);
    const CommandResult r = run("openssl enc -aes-128-cbc -K " + kKeyHex + " -iv " + kIvHex + " -in " +
                      quoted(dir.path() / "plain.bin"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(tolva_tools::aesCbcEncrypt(bytes(plain), fixtureKey()), bytes(r.out));
}

TEST(ContainerWriter, LayoutOfGeneratedContainer) {
    tolva_tools::ContainerSpec spec;
    spec.configHash = std::string(40, 'h');
    spec.configText = "{}";
    spec.padding = "pad";
    spec.files.push_back({"a", bytes("xyz")});
    const auto out = tolva_tools::buildContainer(spec, std::nullopt);
    const std::string map = R"([{"fileUid":"a","size":3}])";
    // The header size is 40 + 3 * 4 + 3 = 55, or 0x37, and includes the padding. The explicit
    // length 8 is needed because the literal contains zero bytes.
    std::string expected = std::string(40, 'h') + std::string("\x37\0\0\0\x02\0\0\0", 8);
    // The map has 26 characters, so its size fits in the lowest byte and three zero bytes follow.
    expected.push_back(static_cast<char>(map.size()));
    expected += std::string(3, '\0') + "pad{}" + map + "xyz";
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST(ContainerTools, BuildThenInspectWithAndWithoutKey) {
    TempDir dir;
    // The directory name holds a non-ASCII character in UTF-8, so both tools also have to cope
    // with such paths.
    const auto base = dir.path() / "r\xc3\xa9pertoire";
    std::filesystem::create_directories(base);
    writeFile(base / "model.bin", "model-bytes");
    writeFile(base / "key.txt", kKeyHex + "\n" + kIvHex + "\n");
    // model.bin is a relative path and the tool is not started in this directory, so it must be
    // found beside the recipe.
    writeFile(base / "recipe.json", R"({
      "configHash": "0123456789012345678901234567890123456789",
      "mainConfig": {"frameProcessorConfig": {"processorType": "nc"}},
      "files": [
        {"fileUid": "fp", "json": {"a": 1}},
        {"fileUid": "net", "path": "model.bin", "encrypted": true}
      ]})");
    const auto tiv = base / "out.tiv";
    ASSERT_EQ(run(std::string(TOLVA_TIVBUILD) + " " + quoted(base / "recipe.json") + " " + quoted(tiv) +
                  " --key-file " + quoted(base / "key.txt"))
                  .status,
              0);

    const std::string inspect = std::string(TOLVA_TIVINSPECT) + " " + quoted(tiv) + " 2>&1";
    // Variables set in the caller's environment would otherwise supply a key and spoil the run
    // without one.
    const std::string clean = "env -u QX_MODEL_CIPHER_KEY -u QX_MODEL_CIPHER_IV -u QX_MODEL_CIPHER_KEY_FILE ";
    const CommandResult withKey = run(clean + "QX_MODEL_CIPHER_KEY_FILE=" + quoted(base / "key.txt") + " " + inspect);
    EXPECT_EQ(withKey.status, 0) << withKey.out;
    EXPECT_NE(withKey.out.find("hash: 0123456789012345678901234567890123456789"), std::string::npos);
    EXPECT_NE(withKey.out.find("\"processorType\": \"nc\""), std::string::npos) << withKey.out;
    // {"a":1} written without spaces is 7 bytes. The 11 bytes of model.bin are padded to one
    // 16-byte block, so the stored and decrypted sizes differ.
    EXPECT_NE(withKey.out.find("fp size=7 bytes=7"), std::string::npos) << withKey.out;
    EXPECT_NE(withKey.out.find("net size=16 bytes=11 encrypted"), std::string::npos) << withKey.out;

    const CommandResult withoutKey = run(clean + inspect);
    EXPECT_EQ(withoutKey.status, 1);
    EXPECT_NE(withoutKey.out.find("TivBlobLoader::readFiles: Failed to get file content: "), std::string::npos)
        << withoutKey.out;
    EXPECT_EQ(withoutKey.out.find(kKeyHex.substr(0, 8)), std::string::npos);

    // Configuration-only inspection needs no key.
    EXPECT_EQ(run(clean + std::string(TOLVA_TIVINSPECT) + " " + quoted(tiv) + " --config-only").status, 0);
}
