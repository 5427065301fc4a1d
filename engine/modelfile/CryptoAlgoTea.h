#pragma once

#include <array>
#include <optional>

#include "modelfile/ICryptoAlgo.h"

namespace Tolva {

// The TEA block cipher on independent 8-byte blocks (no padding, no chaining).
// Without an explicit key the deployment setting QX_MODEL_TEA_KEY is read at each call.
class CryptoAlgoTea : public ICryptoAlgo {
public:
    CryptoAlgoTea() = default;
    explicit CryptoAlgoTea(const std::array<uint32_t, 4>& key);
    ~CryptoAlgoTea() override;

    void encrypt(std::vector<uint8_t>& data) override;
    void decrypt(std::vector<uint8_t>& data) override;

private:
    std::array<uint32_t, 4> resolveKey() const;
    template <typename BlockFn>
    void forEachBlock(std::vector<uint8_t>& data, BlockFn&& fn) const;

    std::optional<std::array<uint32_t, 4>> explicitKey;
};

}  // namespace Tolva
