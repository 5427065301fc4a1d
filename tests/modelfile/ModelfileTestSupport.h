/*
 * Shared helpers for the model file tests: scoped changes to environment variables, one fixed key
 * and IV, and known AES results. EnvGuard remembers a variable and restores it, and CipherEnv
 * combines three of them so that a test sees exactly the cipher setting it asks for. The
 * environment belongs to the whole process, so guards must be scoped tightly and not used from
 * several threads at once.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tivbuild/ContainerWriter.h"

namespace tolva_test {

// Sets (or, with nullopt, removes) an environment variable for the guard's lifetime.
class EnvGuard {
public:
    // Only the pointer to the name is kept, so the name must outlive the guard, as a string
    // literal does.
    EnvGuard(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied, because changing the environment can invalidate the pointer
        // from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvGuard() {
        // A variable that was set but empty comes back empty; only one that did not exist is
        // removed.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly undoing a later change.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Clears every variable of the cipher setting, then sets the given key and IV.
class CipherEnv {
public:
    CipherEnv(std::optional<std::string> key, std::optional<std::string> iv,
              std::optional<std::string> keyFile = std::nullopt)
        : key_("QX_MODEL_CIPHER_KEY", key), iv_("QX_MODEL_CIPHER_IV", iv), file_("QX_MODEL_CIPHER_KEY_FILE", keyFile) {}

private:
    EnvGuard key_;
    EnvGuard iv_;
    EnvGuard file_;
};

// The key of the published AES-128-CBC example vectors, used for every fixture.
inline const std::string kKeyHex = "2b7e151628aed2a6abf7158809cf4f3c";
inline const std::string kIvHex = "000102030405060708090a0b0c0d0e0f";

inline tolva_tools::AesKey fixtureKey() {
    tolva_tools::AesKey k;
    const auto key = tolva_tools::bytesFromHex(kKeyHex);
    const auto iv = tolva_tools::bytesFromHex(kIvHex);
    // The destination arrays have a fixed size, so the hex constants must not decode to more bytes
    // than they hold.
    std::copy(key.begin(), key.end(), k.key.begin());
    std::copy(iv.begin(), iv.end(), k.iv.begin());
    return k;
}

inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// AES-128-CBC/PKCS#7 vectors under kKeyHex/kIvHex, produced with `openssl enc -aes-128-cbc`.
struct AesVector {
    std::string plainHex;
    std::string cipherHex;
};

// The lengths 1, 15, 16, 17 and 100 sit around the block limit. 15 bytes still fit one block with
// one byte of padding, while 16 need a whole extra block and give 32.
inline std::vector<AesVector> aesVectors() {
    std::string hundred;
    for (int i = 0; i < 100; ++i) {
        static const char* hex = "0123456789abcdef";
        // Each byte is written as its high and then its low digit: 26 becomes 1a.
        hundred.push_back(hex[i >> 4]);
        hundred.push_back(hex[i & 15]);
    }
    return {
        {"61", "a902d0a2f0d04643794fc3c11e3ecc4a"},
        {"000102030405060708090a0b0c0d0e", "861c5964e3c9dc95c6303f12bad10d9c"},
        {"6bc1bee22e409f96e93d7e117393172a", "7649abac8119b246cee98e9b12e9197d8964e0b149c10b7b682e6e39aaeb731c"},
        {"6bc1bee22e409f96e93d7e117393172aff", "7649abac8119b246cee98e9b12e9197df955a871e2b23203367006204ae9d1d8"},
        {hundred,
         "7df76b0c1ab899b33e42f047b91b546f1caa8018c80b15b8e7aea82794adcb00bbc1e295910b9de4f1358dcb4213bdd8eefa3154"
         "215f4709af46573fc8cb07b9860dc1dd67ddfd952b41e3aa0cc47a9648738534d37e5e29ae2135af7532e41c165eb56615049655"
         "0141677e48e2441f"},
    };
}

}  // namespace tolva_test
