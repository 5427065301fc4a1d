#pragma once

#include <cstdint>
#include <string>

namespace TOLVA {

// What every processor factory receives from the SDK object.
struct SdkConfig {
    std::wstring workingDirectory;
    int32_t processorSetting = 0;
};

}  // namespace TOLVA
