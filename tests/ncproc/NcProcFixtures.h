/*
 * Builds complete model containers in memory, so a processor can be constructed without a model
 * file on disk. The main configuration refers to its two files by uid, and the container is then
 * filled with payloads under those same uids, so the two places have to change together. The
 * frame-processor document is passed on as text, which lets a test store a malformed one just as
 * easily as the generated one.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tivbuild/ContainerWriter.h"

// Small model containers for the noise-cancellation processor's tests.
namespace ncproc_test {

using json = nlohmann::json;

// A complete classic frame-processor document at the given working rate (20 ms).
inline json fpDoc(int workingRate) {
    // Step and coefficient count follow the rate: 48000 gives 480 and 481, 16000 gives 160 and
    // 161.
    return {
        {"volumeUp", {{"apply", false}, {"perc", 0}}},
        {"skipFrame", {{"skip", false}, {"threshold", 30000}}},
        {"backgroundSpeakerFix",
         {{"cutStartDB", -10},
          {"cutEndDB", -30},
          {"runFrameCount", 50},
          {"runMinLen", 3},
          {"utteranceLen", 1.5},
          {"varWindMode", false}}},
        {"clipFix", {{"apply", false}, {"point", 0.95}}},
        {"pnc", {{"freezeLowEnThr", 0.1}, {"freezeHighEnThr", 0.2}, {"halfLifeInSec", 3}}},
        {"energyThresholdCut", {{"enable", false}, {"cutRefEn", 0.001}}},
        {"rescaleRange",
         {{"rescale", false},
          {"filterRangeStart", 0},
          {"filterRangeEnd", 8},
          {"coefficientNumber", workingRate / 100 + 1},  // N/2+1 of the 20 ms frame
          {"en", 1e-5},
          {"ampl", 1}}},
        {"normalizationParams", {{"weight_MU", std::vector<double>(8, 0.0)}, {"weight_SD", {1.0}}}},
        {"workingSampleRate", workingRate},
        {"workingFrameDuration", 20},
        {"step", workingRate / 100},
        {"compressRate", 0},
        {"lpsEps", 1e-10},
        {"frameCount", 1},
        {"smoothRmModify", false},
        {"highFreqSmooth", false},
        {"smoothCoef", 0.5},
        {"enableRmThreshold", false},
        {"rmThreshold", 0.05},
    };
}

// The main configuration; deepFilterFlag is stored under "isDeepFilterNet" unless it
// is null, which leaves the key out.
inline json mainConfig(const json& deepFilterFlag) {
    json fp = {{"processorType", "nc"}, {"files", {{{"name", "fpConfig"}, {"fileUid", "fp-1"}}}}};
    // The flag keeps its JSON type, so a string or a number reaches the container as such and the
    // reader's type check can be tested.
    if (!deepFilterFlag.is_null()) fp["isDeepFilterNet"] = deepFilterFlag;
    return {
        {"frameProcessorConfig", fp},
        {"inferConfigs",
         {{{"name", "inferConfigNc"},
           {"engType", "NATIVE"},
           {"deviceToRun", "CPU"},
           {"files", {{{"name", "nativeModelNc"}, {"fileUid", "nc-1"}}}}}}},
    };
}

inline std::vector<uint8_t> container(const json& deepFilterFlag, const std::string& fpText) {
    tolva_tools::ContainerSpec spec;
    spec.configText = mainConfig(deepFilterFlag).dump();
    spec.files.push_back({"fp-1", std::vector<uint8_t>(fpText.begin(), fpText.end())});
    // The uid has to match the one under nativeModelNc in mainConfig.
    spec.files.push_back({"nc-1", {1, 2, 3, 4}});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

// A string as second argument selects the overload above; an int or nothing selects this one.
inline std::vector<uint8_t> container(const json& deepFilterFlag, int workingRate = 48000) {
    return container(deepFilterFlag, fpDoc(workingRate).dump());
}

}  // namespace ncproc_test
