#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/frame_processors/nc/deep-filter-net/DfParams.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "modelfile/IBlobLoader.h"
#include "modelfile/TivConfigReader.h"

namespace TOLVA::Audio::NoiseCancellation {

struct DfConfigs {
    DfPreprocessorParams preprocessorParams;
    DfPostprocessorParams postprocessorParams;
    DfGeneralParams generalParams;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> inferenceConfig;  // shared with the reader
};

// Reads the deep-filter engine's configuration from a model container: the
// frame-processor document with the stage and working-rate parameters, and the
// network's inference configuration with its model bytes. Lives only while the
// deep-filter processor is being built.
class DfFrameProcessorConfigReader {
public:
    explicit DfFrameProcessorConfigReader(const std::wstring& path);
    // The bytes are read during construction and need not outlive it.
    DfFrameProcessorConfigReader(const uint8_t* data, size_t size);

    // Takes the main configuration and starts an empty network configuration.
    void initialize();
    // readFpConfig, then readInferConfig.
    void read();
    void readFpConfig();
    void readInferConfig();
    // Meaningful only after read.
    DfConfigs getConfigs() const;

private:
    // Refuses level parameters that cannot give a usable level coefficient.
    void checkLevelParams() const;

    std::shared_ptr<TivReader::IBlobLoader> blobLoader;
    std::shared_ptr<TivReader::TivConfigReader> configReader;
    DfPreprocessorParams preprocessorParams;
    DfPostprocessorParams postprocessorParams;
    DfGeneralParams generalParams;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> inferenceConfig;
};

}  // namespace TOLVA::Audio::NoiseCancellation
