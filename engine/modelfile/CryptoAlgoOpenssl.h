#pragma once

#include <optional>

#include "modelfile/CipherKeySetting.h"
#include "modelfile/ICryptoAlgo.h"

namespace Tolva {

// AES-128-CBC with PKCS#7 padding through OpenSSL's EVP interface. Without an
// explicit key the deployment setting is read from the environment at each call,
// so creating the object never fails for a missing setting.
class CryptoAlgoOpenssl : public ICryptoAlgo {
public:
    CryptoAlgoOpenssl() = default;
    explicit CryptoAlgoOpenssl(const CipherKey& key);

    void encrypt(std::vector<uint8_t>& data) override;
    void decrypt(std::vector<uint8_t>& data) override;

private:
    CipherKey resolveKey(const char* operation) const;

    std::optional<CipherKey> explicitKey;
};

}  // namespace Tolva
