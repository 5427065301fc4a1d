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

// Opens a regular file for reading in pieces. Anything else (a directory, a FIFO, a
// device) fails with the open message; the non-blocking open keeps a FIFO without
// writer from stalling the caller.
int openRegularFile(const std::filesystem::path& path, const std::wstring& widePath, uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) failOpen(widePath);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        failOpen(widePath);
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// Reads exactly n bytes at offset; a file that yields fewer (it shrank) fails with
// the open message.
void readAt(int fd, uint64_t offset, uint8_t* out, std::size_t n, const std::wstring& widePath) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) failOpen(widePath);
        done += static_cast<std::size_t>(got);
    }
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

TivBlobLoader::TivBlobLoader(const uint8_t* data, uint64_t size, bool readFiles) {
    if (data == nullptr) size = 0;  // nothing to read: refused as too small
    init(
        [data](uint64_t offset, uint8_t* out, std::size_t n) {
            if (n != 0) std::memcpy(out, data + offset, n);  // an empty section has no buffer
        },
        size, readFiles);
}

// The file is read in pieces: its size and header are checked first, then each
// document and each contained file is read straight into its own buffer, so memory
// holds one copy of what is read and never the whole file.
TivBlobLoader::TivBlobLoader(const std::wstring& path, bool readFiles) {
    const std::filesystem::path narrowPath = COMMON::pathFromWide(path);
    uint64_t size = 0;
    const FileDescriptor fd(openRegularFile(narrowPath, path, size));
    if (size > kMaxContainerFileSize) {
        throw QimFileReadFailureException("TivBlobLoader::TivBlobLoader: the tiv file is larger than " +
                                          std::to_string(kMaxContainerFileSize) + " bytes");
    }
    init([&](uint64_t offset, uint8_t* out, std::size_t n) { readAt(fd.get(), offset, out, n, path); }, size,
         readFiles);
}

void TivBlobLoader::init(const Reader& read, uint64_t size, bool withFiles) {
    readHeader(read, size);
    readConfigurationData(read);
    readFilesMapData(read);
    if (withFiles) {
        readFiles(read, size);
    }
}

void TivBlobLoader::readHeader(const Reader& read, uint64_t size) {
    if (size < kFixedHeaderSize) {
        throw QimFileReadFailureException("TivBlobLoader::readHeader: Invalid blob size");
    }
    uint8_t header[kFixedHeaderSize];
    read(0, header, kFixedHeaderSize);
    configHash.assign(reinterpret_cast<const char*>(header), kHashLength);
    headerSize = readU32(header + 40);
    configSize = readU32(header + 44);
    filesMapSize = readU32(header + 48);
    // Summed in 64 bits, so sizes that wrap around in 32 bits are caught too.
    if (uint64_t{headerSize} + configSize + filesMapSize > size) {
        throw QimFileReadFailureException("TivBlobLoader::readHeader: Invalid blob size");
    }
}

void TivBlobLoader::readConfigurationData(const Reader& read) {
    std::vector<uint8_t> section(configSize);
    read(headerSize, section.data(), section.size());
    try {
        mainConfig = parseBoundedJson(section.data(), section.data() + section.size());
    } catch (const std::exception& e) {
        throw QimFileReadFailureException(
            std::string("TivBlobLoader::readConfigurationData: Failed to parse config data: ") + e.what());
    }
}

void TivBlobLoader::readFilesMapData(const Reader& read) {
    std::vector<uint8_t> section(filesMapSize);
    read(uint64_t{headerSize} + configSize, section.data(), section.size());
    try {
        filesMap = parseBoundedJson(section.data(), section.data() + section.size());
    } catch (const std::exception& e) {
        throw QimFileReadFailureException(
            std::string("TivBlobLoader::readFilesMapData: Failed to parse files map data: ") + e.what());
    }
}

void TivBlobLoader::readFiles(const Reader& read, uint64_t size) {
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
            auto bytes = std::make_shared<std::vector<uint8_t>>(n);
            read(offset, bytes->data(), n);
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
