#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "audio/frame_processors/ringtone/RingtoneConfiguration.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "modelfile/IBlobLoader.h"
#include "modelfile/TivConfigReader.h"

namespace TOLVA::Audio::RingtoneDetection {

// Reads the ringtone detector's settings and its network from a model container.
// Made, read and asked once by a processor while it is built; the network
// configuration outlives it.
class RingtoneConfigLoader {
public:
    explicit RingtoneConfigLoader(const std::wstring& modelPath);
    RingtoneConfigLoader(const uint8_t* data, size_t size);

    // readFpConfig, then readInferConfig.
    void read();
    void readFpConfig();
    void readInferConfig();

    std::pair<RingtoneConfiguration, std::shared_ptr<INFER::ExecutableNetworkConfiguration>> getConfigs() const;

private:
    void initialize();

    std::shared_ptr<TivReader::IBlobLoader> blobLoader;
    std::shared_ptr<TivReader::TivConfigReader> configReader;
    RingtoneConfiguration configuration;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> networkConfiguration;
};

}  // namespace TOLVA::Audio::RingtoneDetection
