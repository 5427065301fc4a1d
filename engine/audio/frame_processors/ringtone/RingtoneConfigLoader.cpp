/*
 * Turns a model container into two results: the detector's settings and the configuration of its
 * network. The constructors open the container from a path or from bytes and prepare the reader of
 * its main config, so read() finds everything in place. read() then follows a fileUid to a JSON
 * document and copies its keys into the settings, and fills the network configuration with engine,
 * device and model bytes. getConfigs() hands out both and holds real values only after read(). A
 * failure in either reading step leaves as QimFileReadFailureException; what the constructors
 * throw is passed on unchanged.
 */
#include "audio/frame_processors/ringtone/RingtoneConfigLoader.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/frame_processors/nc/ConfigJsonReads.h"
#include "common/QimException.h"
#include "modelfile/BoundedJson.h"
#include "modelfile/TivBlobLoader.h"

namespace TOLVA::Audio::RingtoneDetection {

namespace {

using json = nlohmann::json;

// Entry names looked up in the main config. The first names a file entry of the frame processor,
// the second an inference config, and the third a file entry inside that inference config.
constexpr char processorConfigFileName[] = "fpConfig";
constexpr char inferenceConfigName[] = "inferConfig";
constexpr char inferenceConfigFileName[] = "ringtoneModel";

using NoiseCancellation::ConfigJson::readBool;
using NoiseCancellation::ConfigJson::readNumber;
using NoiseCancellation::ConfigJson::readNumberArray;

// For the settings that take a JSON number and nothing else (no true or false).
template <typename T>
T readNumberOnly(const json& value, const std::string& key) {
    // is_number() is false for true, false, null and strings. The error thrown is a
    // std::exception, so readFpConfig() reports it like a missing key.
    if (!value.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    }
    return readNumber<T>(value, key);
}

}  // namespace

// initialize() runs in the body because it asks blobLoader for the main config, which must be open
// by then.
RingtoneConfigLoader::RingtoneConfigLoader(const std::wstring& modelPath)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(modelPath, true)) {
    initialize();
}

RingtoneConfigLoader::RingtoneConfigLoader(const uint8_t* data, size_t size)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(data, size, true)) {
    initialize();
}

void RingtoneConfigLoader::initialize() {
    // Both read steps look up their entries through this reader, so it is made before either can
    // run.
    configReader = std::make_shared<TivReader::TivConfigReader>(blobLoader->getMainConfig());
    // Created empty here because readInferConfig() writes through the pointer.
    networkConfiguration = std::make_shared<INFER::ExecutableNetworkConfiguration>();
}

void RingtoneConfigLoader::read() {
    readFpConfig();
    readInferConfig();
}

// Looks up the document in two steps: the main config gives the fileUid, and the container gives
// the bytes stored under it. Every key but windowFuncName is required, as at() throws on a missing
// one. Values go straight into the member, so a failure halfway leaves the earlier fields set.
// Ranges are not judged here; the processor and the cleaner check them before they size anything.
void RingtoneConfigLoader::readFpConfig() {
    try {
        const json fileConfig = configReader->getFpFileConfigByName(processorConfigFileName);
        const std::string fileUid = fileConfig.at("fileUid").get<std::string>();
        const std::shared_ptr<std::vector<uint8_t>> content = blobLoader->getFileContent(fileUid);
        const json document = TivReader::parseBoundedJson(content->data(), content->data() + content->size());

        RingtoneConfiguration& c = configuration;
        const json& skipFrame = document.at("skipFrame");
        c.skipFrame.threshold = readNumber<float>(skipFrame.at("threshold"), "threshold");
        c.skipFrame.skip = readBool(skipFrame.at("skip"));
        const json& cut = document.at("energyThresholdCut");
        c.energyThresholdCut.cutRefEn = readNumber<float>(cut.at("cutRefEn"), "cutRefEn");
        c.energyThresholdCut.enable = readBool(cut.at("enable"));
        const json& range = document.at("rescaleRange");
        c.rescaleRange.filterRangeStart = readNumberOnly<uint64_t>(range.at("filterRangeStart"), "filterRangeStart");
        c.rescaleRange.filterRangeEnd = readNumberOnly<uint64_t>(range.at("filterRangeEnd"), "filterRangeEnd");
        c.rescaleRange.coefficientNumber = readNumber<int32_t>(range.at("coefficientNumber"), "coefficientNumber");
        c.rescaleRange.en = readNumber<float>(range.at("en"), "en");
        c.rescaleRange.ampl = readNumber<float>(range.at("ampl"), "ampl");
        c.rescaleRange.rescale = readBool(range.at("rescale"));
        const json& normalization = document.at("normalizationParams");
        c.normalizationParams.weight_MU = readNumberArray<float>(normalization.at("weight_MU"), "weight_MU");
        c.normalizationParams.weight_SD = readNumberArray<float>(normalization.at("weight_SD"), "weight_SD");
        c.workingSampleRate = readNumber<int32_t>(document.at("workingSampleRate"), "workingSampleRate");
        c.workingFrameDuration = readNumber<int32_t>(document.at("workingFrameDuration"), "workingFrameDuration");
        c.step = readNumber<int32_t>(document.at("step"), "step");
        c.compressRate = readNumber<int32_t>(document.at("compressRate"), "compressRate");
        c.lpsEps = readNumber<float>(document.at("lpsEps"), "lpsEps");
        c.frameCount = readNumber<int32_t>(document.at("frameCount"), "frameCount");
        // Reset first, so that a document without the key gets the Hann window even if an earlier
        // read had set another. A key that is present but null is not treated as absent:
        // readNumberOnly() throws.
        c.windowFuncName = 0;
        if (document.contains("windowFuncName")) {
            c.windowFuncName = readNumberOnly<int32_t>(document.at("windowFuncName"), "windowFuncName");
        }
    } catch (const std::exception& e) {
        // Missing keys, wrong types, parse errors and failed lookups all end in this one type,
        // with the cause kept in the text.
        throw COMMON::QimFileReadFailureException(
            std::string("RingtoneConfigLoader::readFpConfig(): Error reading frame processor config: ") + e.what());
    }
}

// Fills the network configuration in place. The names for engine and device are converted inside
// the try block, so an exception from the conversions is wrapped like a failed lookup.
void RingtoneConfigLoader::readInferConfig() {
    try {
        const json inferConfig = configReader->getInferenceConfigByName(inferenceConfigName);
        const std::string engineType = inferConfig.at("engType").get<std::string>();
        const std::string device = inferConfig.at("deviceToRun").get<std::string>();
        networkConfiguration->engineType = INFER::stringToEngineType(engineType);
        networkConfiguration->device = INFER::stringToInferDevice(device);
        const json fileConfig = configReader->getInferenceFileConfigByName(inferenceConfigName, inferenceConfigFileName);
        networkConfiguration->fileUid = fileConfig.at("fileUid").get<std::string>();
        networkConfiguration->modelBlob = blobLoader->getFileContent(networkConfiguration->fileUid);
    } catch (const std::exception& e) {
        throw COMMON::QimFileReadFailureException(
            std::string("RingtoneConfigLoader::readInferConfig(): Error reading inference config: ") + e.what());
    }
    // The detector's network runs on the caller's thread alone.
    networkConfiguration->threadCount = 1;
}

std::pair<RingtoneConfiguration, std::shared_ptr<INFER::ExecutableNetworkConfiguration>>
RingtoneConfigLoader::getConfigs() const {
    // The settings are copied but the network configuration is shared: another read() on this
    // loader would change the object that the caller already holds.
    return {configuration, networkConfiguration};
}

}  // namespace TOLVA::Audio::RingtoneDetection
