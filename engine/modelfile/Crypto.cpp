/*
 * Puts one cipher algorithm behind a common interface that works in place on the caller's vector.
 * Both create overloads end in the one taking a pointer, which refuses null, so encrypt and
 * decrypt can use algorithm without testing it. Empty data is refused before the algorithm is
 * called.
 */
#include "modelfile/Crypto.h"

#include <stdexcept>

#include "modelfile/CryptoAlgoOpenssl.h"
#include "modelfile/CryptoAlgoTea.h"

namespace Tolva {

Crypto::Crypto(std::shared_ptr<ICryptoAlgo> algo) : algorithm(std::move(algo)) {}

std::shared_ptr<Crypto> Crypto::create(AlgoType type) {
    std::shared_ptr<ICryptoAlgo> algo;
    // An unlisted value matches no case and leaves algo null for the next create to reject.
    switch (type) {
        case Tea:
            algo = std::make_shared<CryptoAlgoTea>();
            break;
        case Openssl:
            algo = std::make_shared<CryptoAlgoOpenssl>();
            break;
    }
    return create(algo);
}

std::shared_ptr<Crypto> Crypto::create(const std::shared_ptr<ICryptoAlgo>& algo) {
    if (!algo) {
        throw std::invalid_argument("Null crypto algorithm pointer.");
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<Crypto>(new Crypto(algo));
}

void Crypto::encrypt(std::vector<uint8_t>& data) {
    if (data.empty()) {
        throw std::invalid_argument("Invalid input argument");
    }
    algorithm->encrypt(data);
}

void Crypto::decrypt(std::vector<uint8_t>& data) {
    if (data.empty()) {
        throw std::invalid_argument("Invalid input argument");
    }
    algorithm->decrypt(data);
}

}  // namespace Tolva
