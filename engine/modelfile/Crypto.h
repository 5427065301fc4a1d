#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modelfile/ICryptoAlgo.h"

namespace Tolva {

// Small facade over one cipher algorithm; always handed out by shared pointer.
class Crypto {
public:
    enum AlgoType : int32_t { Tea = 0, Openssl = 1 };

    // Tea and Openssl give a facade over a new algorithm object; any other value
    // fails like an empty algorithm pointer does.
    static std::shared_ptr<Crypto> create(AlgoType type);
    static std::shared_ptr<Crypto> create(const std::shared_ptr<ICryptoAlgo>& algorithm);

    void encrypt(std::vector<uint8_t>& data);
    void decrypt(std::vector<uint8_t>& data);

private:
    explicit Crypto(std::shared_ptr<ICryptoAlgo> algorithm);

    std::shared_ptr<ICryptoAlgo> algorithm;
};

}  // namespace Tolva
