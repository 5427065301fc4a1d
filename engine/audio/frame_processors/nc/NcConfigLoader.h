#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "modelfile/TivBlobLoader.h"
#include "modelfile/TivConfigReader.h"

namespace TOLVA::Audio::NoiseCancellation {

// Reads what the classic noise-cancellation engine needs from a model container:
// the frame-processor document into an NCConfiguration, and the inference
// configurations, with their model bytes, of the NC network and of at most one
// classifier network (VAD before CSD). Lives only while a processor is built; the
// model bytes it hands out stay valid after it is gone.
class NcConfigLoader {
public:
    explicit NcConfigLoader(const std::wstring& modelPath);
    NcConfigLoader(const uint8_t* data, std::size_t size);

    void read();
    void readFpConfig();
    void readInferConfig();

    const NCConfiguration& getNcConfig() const { return ncConfig; }
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> getNcInferConfig() const { return ncInferConfig; }
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> getVadInferConfig() const { return vadInferConfig; }
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> getCsdInferConfig() const { return csdInferConfig; }

private:
    void initialize();
    std::string inferenceFileUid(const std::string& configName, const std::string& fileName) const;
    // One network's configuration from its inference document doc; the thread
    // count always comes from the NC network's document.
    void fillInferConfig(INFER::ExecutableNetworkConfiguration& target, const nlohmann::json& doc, const std::string& uid,
                         const nlohmann::json& ncDoc) const;

    std::shared_ptr<TivReader::TivBlobLoader> blobLoader;
    std::shared_ptr<TivReader::TivConfigReader> configReader;
    NCConfiguration ncConfig;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> ncInferConfig;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> vadInferConfig;
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> csdInferConfig;
};

}  // namespace TOLVA::Audio::NoiseCancellation
