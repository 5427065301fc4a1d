/*
 * Encrypts and decrypts a byte vector in place with AES-128-CBC. Each call resolves its key and
 * makes a fresh context, so no cipher state passes from one call to the next. Both directions run
 * init, update and final in that order, then cut the vector to the bytes that update and final
 * wrote. If update or final fails, the vector may already have been changed.
 */
#include "modelfile/CryptoAlgoOpenssl.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <stdexcept>
#include <string>

namespace Tolva {
namespace {

// Frees the context on every way out, including the exceptions thrown between init and final.
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

CtxPtr newContext(const char* operation) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        throw std::runtime_error(std::string(operation) + ": Error in EVP_CIPHER_CTX_new");
    }
    return ctx;
}

}  // namespace

CryptoAlgoOpenssl::CryptoAlgoOpenssl(const CipherKey& key) : explicitKey(key) {}

CipherKey CryptoAlgoOpenssl::resolveKey(const char* operation) const {
    // An explicit key takes precedence, and the environment is then not read at all.
    if (explicitKey) {
        return *explicitKey;
    }
    try {
        return loadCipherKeyFromEnvironment();
    } catch (const std::runtime_error& e) {
        // Rethrown with the operation's name in front, so the message tells which call lacked its
        // setting.
        throw std::runtime_error(std::string(operation) + ": " + e.what());
    }
}

void CryptoAlgoOpenssl::decrypt(std::vector<uint8_t>& data) {
    // EVP takes int lengths; a longer buffer is rejected like any other bad input.
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) {
        throw std::invalid_argument("CryptoAlgoOpenssl::decrypt: Invalid input argument");
    }
    const CipherKey key = resolveKey("CryptoAlgoOpenssl::decrypt");
    CtxPtr ctx = newContext("CryptoAlgoOpenssl::decrypt");
    // The argument 0 selects decryption in this call, which serves both directions.
    if (EVP_CipherInit_ex2(ctx.get(), EVP_aes_128_cbc(), key.key.data(), key.iv.data(), 0, nullptr) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::decrypt: Error in EVP_CipherInit_ex2");
    }
    const int blockSize = EVP_CIPHER_CTX_get_block_size(ctx.get());
    // CBC ciphertext with padding consists of whole blocks: with 16-byte blocks 32 bytes pass and
    // 33 are refused.
    if (blockSize <= 0 || data.size() % static_cast<std::size_t>(blockSize) != 0) {
        throw std::invalid_argument("CryptoAlgoOpenssl::decrypt: Invalid input argument");
    }
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), data.data(), &written, data.data(), static_cast<int>(data.size())) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::decrypt: Error in EVP_CipherUpdate");
    }
    int last = 0;
    // Update holds back the last block until the padding can be checked here. For 32 bytes that
    // hold 20 of plaintext, update writes 16 and final the other 4.
    if (EVP_CipherFinal(ctx.get(), data.data() + written, &last) != 1) {
        throw std::runtime_error("Error in EVP_CipherFinal");
    }
    data.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
}

void CryptoAlgoOpenssl::encrypt(std::vector<uint8_t>& data) {
    // The margin of 32 keeps the length within int after a padding block is added.
    if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX) - 32) {
        throw std::invalid_argument("CryptoAlgoOpenssl::encrypt: Invalid input argument");
    }
    const CipherKey key = resolveKey("CryptoAlgoOpenssl::encrypt");
    CtxPtr ctx = newContext("CryptoAlgoOpenssl::encrypt");
    if (EVP_EncryptInit_ex2(ctx.get(), EVP_aes_128_cbc(), key.key.data(), key.iv.data(), nullptr) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::encrypt: Error in EVP_EncryptInit_ex2");
    }
    const int blockSize = EVP_CIPHER_CTX_get_block_size(ctx.get());
    // Taken before the resize, since data.size() afterwards includes the padding room.
    const int n = static_cast<int>(data.size());
    // Room for the padding block after the n input bytes.
    data.resize(data.size() + static_cast<std::size_t>(blockSize));
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), data.data(), &written, data.data(), n) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::encrypt: Error in EVP_EncryptUpdate");
    }
    int last = 0;
    // Final writes the padded last block: 20 input bytes give 16 + 16 = 32, and 16 bytes also give
    // 32, because a full block of padding is added.
    if (EVP_EncryptFinal_ex(ctx.get(), data.data() + written, &last) != 1) {
        throw std::runtime_error("CryptoAlgoOpenssl::encrypt: Error in EVP_EncryptFinal_ex");
    }
    data.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
}

}  // namespace Tolva
