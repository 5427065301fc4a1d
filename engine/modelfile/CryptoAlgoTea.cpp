/*
 * Encrypts and decrypts a byte vector in place with TEA, 32 cycles for each 8-byte block. encrypt
 * and decrypt hand their round function to forEachBlock, which checks the length, fetches the key
 * once per call and walks the blocks. No block influences another, so equal blocks give equal
 * results under one key.
 */
#include "modelfile/CryptoAlgoTea.h"

#include <openssl/crypto.h>

#include <stdexcept>

#include "modelfile/CipherKeySetting.h"

namespace Tolva {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

// Built from single bytes, so neither the host's byte order nor alignment matters: 01 02 03 04
// gives 0x04030201.
uint32_t loadWord(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void storeWord(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void checkLength(const std::vector<uint8_t>& data) {
    if (data.size() % 8 != 0) {
        throw std::logic_error("buffer size should be even");
    }
}

}  // namespace

CryptoAlgoTea::CryptoAlgoTea(const std::array<uint32_t, 4>& key) : explicitKey(key) {}

CryptoAlgoTea::~CryptoAlgoTea() {
    if (explicitKey) OPENSSL_cleanse(explicitKey->data(), sizeof(uint32_t) * explicitKey->size());
}

std::array<uint32_t, 4> CryptoAlgoTea::resolveKey() const {
    return explicitKey ? *explicitKey : loadTeaKeyFromEnvironment();
}

// Applies a block function to each 8-byte block, the block read as two
// little-endian words.
template <typename BlockFn>
void CryptoAlgoTea::forEachBlock(std::vector<uint8_t>& data, BlockFn&& fn) const {
    checkLength(data);
    // An empty buffer returns before the key is resolved, so the key setting is not read for it.
    if (data.empty()) return;
    const auto k = resolveKey();
    for (std::size_t off = 0; off < data.size(); off += 8) {
        uint32_t v0 = loadWord(&data[off]);
        uint32_t v1 = loadWord(&data[off + 4]);
        fn(v0, v1, k);
        storeWord(&data[off], v0);
        storeWord(&data[off + 4], v1);
    }
}

void CryptoAlgoTea::encrypt(std::vector<uint8_t>& data) {
    forEachBlock(data, [](uint32_t& v0, uint32_t& v1, const std::array<uint32_t, 4>& k) {
        uint32_t sum = 0;
        for (int i = 0; i < kCycles; ++i) {
            sum += kDelta;
            // The v1 step uses the v0 just changed, and the unsigned sums wrap modulo 2^32;
            // decrypt relies on both.
            v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
            v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        }
    });
}

void CryptoAlgoTea::decrypt(std::vector<uint8_t>& data) {
    forEachBlock(data, [](uint32_t& v0, uint32_t& v1, const std::array<uint32_t, 4>& k) {
        // Starts from the sum encrypt ends with, 32 * 0x9E3779B9 modulo 2^32 = 0xC6EF3720, then
        // undoes each cycle backwards: v1 first, then v0, and sum last.
        uint32_t sum = kDelta * static_cast<uint32_t>(kCycles);
        for (int i = 0; i < kCycles; ++i) {
            v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
            v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
            sum -= kDelta;
        }
    });
}

}  // namespace Tolva
