/*
 * Hashes a model's bytes in one OpenSSL call and returns the raw digest, throwing if that call
 * fails.
 */
#include "inference/ModelDigest.h"

#include <openssl/evp.h>

#include "common/QimException.h"

namespace TOLVA::INFER {

std::string modelDigest(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw COMMON::QimRuntimeErrorException("modelDigest: the model's digest could not be computed");
    }
    // The explicit length matters: raw digest bytes may include zero, which would end a C string
    // early.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace TOLVA::INFER
