#pragma once

#include <cstdint>
#include <vector>

namespace Tolva {

// One exchangeable cipher algorithm. Both operations work in place: the vector is
// replaced by its result and its length changes as the algorithm requires.
class ICryptoAlgo {
public:
    virtual ~ICryptoAlgo() = default;
    virtual void encrypt(std::vector<uint8_t>& data) = 0;
    virtual void decrypt(std::vector<uint8_t>& data) = 0;
};

}  // namespace Tolva
