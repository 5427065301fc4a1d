#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tivbuild/ContainerWriter.h"

namespace dfnet_test {

// The parameters of a deep-filter model container that the processor's tests vary.
struct ModelShape {
    size_t workingRate = 48000;
    size_t workingDurationMs = 20;
    size_t step = 480;
    size_t frameLength = 960;
    size_t ndDf = 8;
    size_t numFreqs = 8;
    size_t dfOrder = 3;
    size_t initialBufferSize = 0;  // energy history
    size_t maxBufferSize = 100;
    size_t bins() const { return workingRate * workingDurationMs / 1000 / 2 + 1; }
};

// A container with the deep-filter document of the shape and the network file "net"
// (or `uid`: the engine caches runtimes by it for as long as a network uses them).
inline std::vector<uint8_t> dfModelContainer(const ModelShape& s, std::vector<uint8_t> network = {'n', 'e', 't'},
                                             const std::string& engineType = "ONNX", const std::string& uid = "net") {
    using json = nlohmann::json;
    const json document = {
        {"dfPreprocessingParams",
         {{"trainVolume", 1.0},
          {"rescaledCoeffParams",
           {{"initialBufferSize", s.initialBufferSize}, {"maxBufferSize", s.maxBufferSize}, {"energyThreshold", 1e-3}, {"nCalculateSum", 10}}},
          {"frameLength", s.frameLength},
          {"ndDf", s.ndDf}}},
        {"dfPostprocessingParams", {{"numFreqs", s.numFreqs}, {"dfOrder", s.dfOrder}}},
        {"dfGeneralParams", {{"workingSampleRate", s.workingRate}, {"workingFrameDuration", s.workingDurationMs},
                             {"step", s.step}}}};
    const json mainConfig = {
        {"frameProcessorConfig", {{"isDeepFilterNet", true}, {"files", {{{"name", "fpConfig"}, {"fileUid", "fp"}}}}}},
        {"inferConfigs",
         {{{"name", "inferConfig"}, {"engType", engineType}, {"deviceToRun", "CPU"},
           {"files", {{{"name", "onnx"}, {"fileUid", uid}}}}}}}};
    const std::string fp = document.dump();
    tolva_tools::ContainerSpec spec;
    spec.configText = mainConfig.dump();
    spec.files.push_back({"fp", std::vector<uint8_t>(fp.begin(), fp.end())});
    spec.files.push_back({uid, std::move(network)});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

}  // namespace dfnet_test
