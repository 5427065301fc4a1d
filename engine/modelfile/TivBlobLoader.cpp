#include "modelfile/TivBlobLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/FileDescriptor.h"
#include "common/PathConversion.h"
#include "common/QimException.h"
#include "modelfile/BoundedJson.h"
#include "modelfile/Crypto.h"

namespace TOLVA::TivReader {

using COMMON::FileDescriptor;
using COMMON::QimFileReadFailureException;
using json = nlohmann::json;

namespace {

constexpr uint64_t kFixedHeaderSize = 52;
constexpr std::size_t kHashLength = 40;
// OpenSSL takes int lengths, so an encrypted file must stay below 2 GiB.
constexpr uint64_t kMaxEncryptedSize = uint64_t{1} << 31;

uint32_t readU32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The message names the path with each wide character cut to its low 8 bits.
[[noreturn]] void failOpen(const std::wstring& path) {
    std::string narrow;
    narrow.reserve(path.size());
    for (wchar_t c : path) narrow.push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFFu));
    throw QimFileReadFailureException("TivBlobLoader::TivBlobLoader: failed to open the tiv file: " + narrow);
}

// Reads a regular file whole. Anything else (a directory, a FIFO, a device) and a
// file that yields fewer bytes than its length fail with the open message; the
// non-blocking open keeps a FIFO without writer from stalling the caller.
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path, const std::wstring& widePath) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) failOpen(widePath);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) failOpen(widePath);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) failOpen(widePath);
        done += static_cast<std::size_t>(got);
    }
    return buffer;
}

// An entry's "size" as an unsigned 32-bit count: fractions are truncated; negative,
// non-finite and too large values are refused instead of being converted.
uint32_t entrySize(const json& entry) {
    const json& v = entry.at("size");
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    switch (v.type()) {
        case json::value_t::number_unsigned:
            if (v.get<uint64_t>() > kMax) break;
            return static_cast<uint32_t>(v.get<uint64_t>());
        case json::value_t::number_integer:
            if (v.get<int64_t>() < 0 || static_cast<uint64_t>(v.get<int64_t>()) > kMax) break;
            return static_cast<uint32_t>(v.get<int64_t>());
        case json::value_t::number_float: {
            const double d = v.get<double>();
            if (!std::isfinite(d) || d < 0.0 || d >= 4294967296.0) break;
            return static_cast<uint32_t>(d);
        }
        default:
            return v.get<uint32_t>();  // the JSON library's own conversion and type errors
    }
    throw std::out_of_range("TivBlobLoader::readFiles: Invalid file size");
}

}  // namespace

TivBlobLoader::TivBlobLoader(const uint8_t* data, uint64_t size, bool readFiles) { init(data, size, readFiles); }

TivBlobLoader::TivBlobLoader(const std::wstring& path, bool readFiles) {
    const std::filesystem::path narrowPath = COMMON::pathFromWide(path);
    const std::vector<uint8_t> buffer = readWholeFile(narrowPath, path);
    init(buffer.data(), buffer.size(), readFiles);
}

void TivBlobLoader::init(const uint8_t* data, uint64_t size, bool withFiles) {
    readHeader(data, size);
    readConfigurationData(data);
    readFilesMapData(data);
    if (withFiles) {
        readFiles(data, size);
    }
}

void TivBlobLoader::readHeader(const uint8_t* data, uint64_t size) {
    if (data == nullptr || size < kFixedHeaderSize) {
        throw QimFileReadFailureException("TivBlobLoader::readHeader: Invalid blob size");
    }
    configHash.assign(reinterpret_cast<const char*>(data), kHashLength);
    headerSize = readU32(data + 40);
    configSize = readU32(data + 44);
    filesMapSize = readU32(data + 48);
    // Summed in 64 bits, so sizes that wrap around in 32 bits are caught too.
    if (uint64_t{headerSize} + configSize + filesMapSize > size) {
        throw QimFileReadFailureException("TivBlobLoader::readHeader: Invalid blob size");
    }
}

void TivBlobLoader::readConfigurationData(const uint8_t* data) {
    try {
        const uint8_t* first = data + headerSize;
        mainConfig = parseBoundedJson(first, first + configSize);
    } catch (const std::exception& e) {
        throw QimFileReadFailureException(
            std::string("TivBlobLoader::readConfigurationData: Failed to parse config data: ") + e.what());
    }
}

void TivBlobLoader::readFilesMapData(const uint8_t* data) {
    try {
        const uint8_t* first = data + uint64_t{headerSize} + configSize;
        filesMap = parseBoundedJson(first, first + filesMapSize);
    } catch (const std::exception& e) {
        throw QimFileReadFailureException(
            std::string("TivBlobLoader::readFilesMapData: Failed to parse files map data: ") + e.what());
    }
}

void TivBlobLoader::readFiles(const uint8_t* data, uint64_t size) {
    if (!filesMap.is_array()) {
        throw QimFileReadFailureException("TivBlobLoader::readFiles: Invalid fileMapData");
    }
    uint64_t offset = uint64_t{headerSize} + configSize + filesMapSize;
    try {
        for (const json& entry : filesMap) {
            const uint32_t n = entrySize(entry);
            if (offset + n > size) {
                throw QimFileReadFailureException("TivBlobLoader::readFiles: Invalid blob size");
            }
            auto bytes = std::make_shared<std::vector<uint8_t>>(data + offset, data + offset + n);
            if (entry.contains("encrypted") && entry.at("encrypted").get<bool>()) {
                if (n >= kMaxEncryptedSize) {
                    throw std::length_error("TivBlobLoader::readFiles: Encrypted file too large");
                }
                Tolva::Crypto::create(Tolva::Crypto::Openssl)->decrypt(*bytes);
            }
            const std::string uid = entry.at("fileUid").get<std::string>();
            fileContents.emplace(uid, std::move(bytes));  // the first entry of a uid wins
            offset += n;
        }
    } catch (const std::exception& e) {
        throw QimFileReadFailureException(std::string("TivBlobLoader::readFiles: Failed to get file content: ") +
                                          e.what());
    }
}

std::shared_ptr<std::vector<uint8_t>> TivBlobLoader::getFileContent(const std::string& fileUid) const {
    const auto it = fileContents.find(fileUid);
    if (it == fileContents.end()) {
        throw QimFileReadFailureException("TivBlobLoader::getFileContent: File not found");
    }
    return it->second;
}

const std::string& TivBlobLoader::getConfigHash() const { return configHash; }

const nlohmann::json& TivBlobLoader::getMainConfig() const { return mainConfig; }

}  // namespace TOLVA::TivReader
