#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Tolva {

// The AES-128 key and CBC initialisation vector with which the model containers
// were encrypted. They come with the model files from the deployment and are never
// part of the program, a message or a log record.
struct CipherKey {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> iv{};

    CipherKey() = default;
    CipherKey(const CipherKey&) = default;
    CipherKey& operator=(const CipherKey&) = default;
    ~CipherKey();
};

// Environment variables of the deployment setting.
inline constexpr const char* kCipherKeyVariable = "QX_MODEL_CIPHER_KEY";
inline constexpr const char* kCipherIvVariable = "QX_MODEL_CIPHER_IV";
inline constexpr const char* kCipherKeyFileVariable = "QX_MODEL_CIPHER_KEY_FILE";
inline constexpr const char* kTeaKeyVariable = "QX_MODEL_TEA_KEY";

// Reads the setting: QX_MODEL_CIPHER_KEY and QX_MODEL_CIPHER_IV (32 hexadecimal
// digits each) when either is set, otherwise the file named by
// QX_MODEL_CIPHER_KEY_FILE (key line, then IV line). Throws std::runtime_error when
// the setting is missing or malformed; the text names the variables only.
CipherKey loadCipherKeyFromEnvironment();

// Reads QX_MODEL_TEA_KEY (32 hexadecimal digits, the words k0 to k3 in order, each
// written most significant digit first); throws std::runtime_error like above.
std::array<uint32_t, 4> loadTeaKeyFromEnvironment();

// Exactly 32 hexadecimal digits (either case) into 16 bytes; false otherwise.
bool parseHexKey(std::string_view text, std::array<uint8_t, 16>& out);

}  // namespace Tolva
