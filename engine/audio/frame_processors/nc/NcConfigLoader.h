#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "modelfile/TivBlobLoader.h"
#include "modelfile/TivConfigReader.h"

namespace TOLVA::Audio::NoiseCancellation {

// Reads what the classic noise-cancellation engine needs from a model container:
// the frame-processor document into an NCConfiguration. Lives only while a
// processor is built.
class NcConfigLoader {
public:
    explicit NcConfigLoader(const std::wstring& modelPath);
    NcConfigLoader(const uint8_t* data, std::size_t size);

    void read();
    void readFpConfig();

    const NCConfiguration& getNcConfig() const { return ncConfig; }

private:
    void initialize();

    std::shared_ptr<TivReader::TivBlobLoader> blobLoader;
    std::shared_ptr<TivReader::TivConfigReader> configReader;
    NCConfiguration ncConfig;
};

}  // namespace TOLVA::Audio::NoiseCancellation
