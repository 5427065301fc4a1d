/*
 * Obtains cipher keys from environment variables or a key file and converts their hexadecimal text
 * to bytes or 32-bit words. Both loaders look up names with getVariable, decode with parseHexKey
 * and report failure through malformed. The key file is consulted only when neither the key nor
 * the IV variable is set. Error texts name the variables and the expected format, without quoting
 * the values.
 */
#include "modelfile/CipherKeySetting.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/FileDescriptor.h"

namespace Tolva {
namespace {

// Returns -1 for anything but a hexadecimal digit; the caller must test for it before combining
// digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result is a view into the text of s, so that text must outlive it. Blank text gives an empty
// view.
std::string_view trim(std::string_view s) {
    const auto* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// A variable set to the empty string counts as unset, so an empty key and IV still let the key
// file be used.
const char* getVariable(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

[[noreturn]] void malformed(const std::string& what) {
    throw std::runtime_error("model cipher setting: " + what);
}

// A key file holds two lines of 32 digits; this leaves room for blanks and line ends.
constexpr std::size_t kMaxKeyFileSize = 512;

// Reads the key file into lines; the buffer is wiped before it is released. The file
// is opened without blocking and must be a regular file (a FIFO or a device is
// refused), and at most kMaxKeyFileSize + 1 bytes are ever read.
std::vector<std::string> readKeyFileLines(const char* path) {
    const std::string unreadable = std::string("the file named by ") + kCipherKeyFileVariable + " cannot be read";
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The type is
    // then checked with fstat on the descriptor itself, so the file examined is the one that is
    // read.
    const TOLVA::COMMON::FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) malformed(unreadable);
    std::array<char, kMaxKeyFileSize + 1> buffer{};
    std::size_t size = 0;
    // read may deliver less than asked for, so the loop goes on until end of file or a full
    // buffer. The buffer has one byte more than the limit: a size of 513 shows that the file is
    // too long.
    while (size < buffer.size()) {
        const ssize_t got = ::read(fd.get(), buffer.data() + size, buffer.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            OPENSSL_cleanse(buffer.data(), buffer.size());
            malformed(unreadable);
        }
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    std::vector<std::string> lines;
    if (size <= kMaxKeyFileSize) {  // a longer file is no key file: no lines
        std::string_view rest(buffer.data(), size);
        while (!rest.empty()) {
            // Without a newline find returns npos, which min turns into the rest's length. For
            // "ab\ncd" end is 2 and 3 characters go, then end is 2 and the last 2 go. Blank lines
            // are skipped and do not count as key lines.
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            if (!trim(rest.substr(0, end)).empty()) lines.emplace_back(trim(rest.substr(0, end)));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    // OPENSSL_cleanse is used because a compiler may drop a plain fill of memory that is not read
    // again.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return lines;
}

}  // namespace

// Each copy of a CipherKey wipes its own bytes when it is destroyed.
CipherKey::~CipherKey() {
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(iv.data(), iv.size());
}

bool parseHexKey(std::string_view text, std::array<uint8_t, 16>& out) {
    text = trim(text);
    if (text.size() != 32) return false;
    // Decoding goes to a local array first, so a bad digit halfway leaves out unchanged.
    std::array<uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "1f" gives 1 * 16 + 15 = 31.
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = bytes;
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return true;
}

CipherKey loadCipherKeyFromEnvironment() {
    CipherKey result;
    const char* key = getVariable(kCipherKeyVariable);
    const char* iv = getVariable(kCipherIvVariable);
    // Setting just one of the two variables is an error and does not fall back on the key file.
    if (key != nullptr || iv != nullptr) {
        if (key == nullptr || !parseHexKey(key, result.key)) {
            malformed(std::string(kCipherKeyVariable) + " must hold 32 hexadecimal digits");
        }
        if (iv == nullptr || !parseHexKey(iv, result.iv)) {
            malformed(std::string(kCipherIvVariable) + " must hold 32 hexadecimal digits");
        }
        return result;
    }
    const char* file = getVariable(kCipherKeyFileVariable);
    if (file == nullptr) {
        malformed(std::string("the key is not set (set ") + kCipherKeyVariable + " and " + kCipherIvVariable +
                  ", or " + kCipherKeyFileVariable + ")");
    }
    auto lines = readKeyFileLines(file);
    const bool ok = lines.size() == 2 && parseHexKey(lines[0], result.key) && parseHexKey(lines[1], result.iv);
    // The text lines are wiped before ok is examined, so this happens on the failing path too.
    for (auto& l : lines) OPENSSL_cleanse(l.data(), l.size());
    if (!ok) {
        malformed(std::string("the file named by ") + kCipherKeyFileVariable +
                  " must hold two lines of 32 hexadecimal digits (key, then IV)");
    }
    return result;
}

std::array<uint32_t, 4> loadTeaKeyFromEnvironment() {
    const char* text = getVariable(kTeaKeyVariable);
    std::array<uint8_t, 16> bytes{};
    if (text == nullptr || !parseHexKey(text, bytes)) {
        malformed(std::string(kTeaKeyVariable) + " must hold 32 hexadecimal digits");
    }
    std::array<uint32_t, 4> words{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Packs four bytes with the first one most significant: 01 02 03 04 becomes 0x01020304.
        // Widening to uint32_t before the shift keeps a byte of 0x80 or more out of the sign bit
        // of int.
        words[i] = (uint32_t{bytes[4 * i]} << 24) | (uint32_t{bytes[4 * i + 1]} << 16) |
                   (uint32_t{bytes[4 * i + 2]} << 8) | uint32_t{bytes[4 * i + 3]};
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return words;
}

}  // namespace Tolva
