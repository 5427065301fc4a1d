#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace TOLVA::TivReader {

enum class ProcessorType : int32_t { Nc = 0, Rtd = 1, Ndb = 2, Vad = 3, Asr = 4, Al = 5 };

// Typed access to a container's main configuration: the frame processor's entry,
// the inference configurations and their file entries, found by "name". Keeps its
// own copy; every answer is a copy; every failure is a QimInvalidParameterException.
class TivConfigReader {
public:
    explicit TivConfigReader(const nlohmann::json& mainConfig);
    virtual ~TivConfigReader() = default;

    nlohmann::json getFrameProcessorConfig() const;
    nlohmann::json getInferenceConfig() const;
    nlohmann::json getInferenceConfigByName(const std::string& name) const;
    nlohmann::json getFpFileConfigByName(const std::string& name) const;
    nlohmann::json getInferenceFileConfigByName(const std::string& configName, const std::string& fileName) const;
    ProcessorType getProcessorType() const;

private:
    nlohmann::json config;
};

}  // namespace TOLVA::TivReader
