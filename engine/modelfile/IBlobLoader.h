#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace TOLVA::TivReader {

// Read access to one opened model container.
class IBlobLoader {
public:
    virtual ~IBlobLoader() = default;
    // The contained file with this "fileUid"; every fetch shares one read-only vector.
    virtual std::shared_ptr<std::vector<uint8_t>> getFileContent(const std::string& fileUid) const = 0;
    virtual const std::string& getConfigHash() const = 0;
    virtual const nlohmann::json& getMainConfig() const = 0;
};

}  // namespace TOLVA::TivReader
