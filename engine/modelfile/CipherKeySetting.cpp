#include "modelfile/CipherKeySetting.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tolva {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim(std::string_view s) {
    const auto* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

const char* getVariable(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

[[noreturn]] void malformed(const std::string& what) {
    throw std::runtime_error("model cipher setting: " + what);
}

// Reads the key file into lines; the buffer is wiped before it is released.
std::vector<std::string> readKeyFileLines(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        malformed(std::string("the file named by ") + kCipherKeyFileVariable + " cannot be read");
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!trim(line).empty()) lines.emplace_back(trim(line));
        OPENSSL_cleanse(line.data(), line.size());
    }
    OPENSSL_cleanse(text.data(), text.size());
    return lines;
}

}  // namespace

CipherKey::~CipherKey() {
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(iv.data(), iv.size());
}

bool parseHexKey(std::string_view text, std::array<uint8_t, 16>& out) {
    text = trim(text);
    if (text.size() != 32) return false;
    std::array<uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = hexValue(text[2 * i]);
        const int lo = hexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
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
        words[i] = (uint32_t{bytes[4 * i]} << 24) | (uint32_t{bytes[4 * i + 1]} << 16) |
                   (uint32_t{bytes[4 * i + 2]} << 8) | uint32_t{bytes[4 * i + 3]};
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return words;
}

}  // namespace Tolva
