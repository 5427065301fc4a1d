/*
 * Reads the deep-filter engine's settings and network model out of a model container opened from a
 * path or from memory. Construction opens the container and sets up a reader over its main
 * configuration; read() then fills the parameter structs from an embedded JSON document and the
 * inference configuration from a named network entry. getConfigs() hands out the results and is
 * meaningful only after read() has returned. Missing keys and wrong types surface as file-read
 * failures, whereas level parameters that parse but cannot work are refused as an invalid
 * configuration.
 */
#include "audio/frame_processors/nc/deep-filter-net/DfFrameProcessorConfigReader.h"

#include <cmath>
#include <stdexcept>

#include "audio/frame_processors/nc/ConfigJsonReads.h"
#include "common/QimException.h"
#include "modelfile/BoundedJson.h"
#include "modelfile/TivBlobLoader.h"

namespace TOLVA::Audio::NoiseCancellation {

using json = nlohmann::json;

namespace {

constexpr char processorConfigFileName[] = "fpConfig";
constexpr char inferenceConfigName[] = "inferConfig";
constexpr char inferenceConfigFileName[] = "onnx";

// An unsigned count: integers as they are (negative ones modulo 2^64, as the JSON
// library converts them), fractions truncated toward zero, booleans refused by the
// JSON library. A fraction whose truncation no 64-bit integer holds is refused
// instead of converted undefinedly.
uint64_t readCount(const json& section, const char* key) {
    const json& value = section.at(key);
    if (!value.is_number_float()) {
        return value.get<uint64_t>();
    }
    // For example, 480.9 gives 480, -0.5 truncates to negative zero and gives 0, and -1.5 gives
    // -1, returned as 18446744073709551615. NaN fails both range tests and reaches the throw.
    const double t = std::trunc(value.get<double>());
    if (t >= 0.0 && t < 18446744073709551616.0) {
        return static_cast<uint64_t>(t);
    }
    // Casting a negative double of -1 or below straight to an unsigned type is undefined, so it
    // goes through int64_t, from which the wrap is defined.
    if (t < 0.0 && t >= -9223372036854775808.0) {
        return static_cast<uint64_t>(static_cast<int64_t>(t));
    }
    throw std::out_of_range(std::string("value of '") + key + "' out of range: " + value.dump());
}

// Numbers of any kind, and booleans as 1 or 0; a number beyond the float range is refused.
float readFloat(const json& section, const char* key) {
    return ConfigJson::readNumber<float>(section.at(key), key);
}

}  // namespace

DfFrameProcessorConfigReader::DfFrameProcessorConfigReader(const std::wstring& path)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(path, true)) {
    initialize();
}

DfFrameProcessorConfigReader::DfFrameProcessorConfigReader(const uint8_t* data, size_t size)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(data, size, true)) {
    initialize();
}

void DfFrameProcessorConfigReader::initialize() {
    // Relies on blobLoader, which both constructors set in their initializer lists before calling
    // this.
    configReader = std::make_shared<TivReader::TivConfigReader>(blobLoader->getMainConfig());
    // Created here without settings so that readInferConfig can fill it in place.
    inferenceConfig = std::make_shared<INFER::ExecutableNetworkConfiguration>();
}

void DfFrameProcessorConfigReader::read() {
    readFpConfig();
    readInferConfig();
}

DfConfigs DfFrameProcessorConfigReader::getConfigs() const {
    return DfConfigs{preprocessorParams, postprocessorParams, generalParams, inferenceConfig};
}

void DfFrameProcessorConfigReader::readFpConfig() {
    try {
        // The document is reached in two steps: the named entry gives a file id, and the id gives
        // the bytes to parse.
        const json entry = configReader->getFpFileConfigByName(processorConfigFileName);
        const std::string fileUid = entry.at("fileUid").get<std::string>();
        const auto bytes = blobLoader->getFileContent(fileUid);
        const json document = TivReader::parseBoundedJson(bytes->data(), bytes->data() + bytes->size());

        const json& pre = document.at("dfPreprocessingParams");
        preprocessorParams.trainVolume = readFloat(pre, "trainVolume");
        const json& rescaled = pre.at("rescaledCoeffParams");
        preprocessorParams.initialBufferSize = readCount(rescaled, "initialBufferSize");
        preprocessorParams.maxBufferSize = readCount(rescaled, "maxBufferSize");
        preprocessorParams.energyThreshold = readFloat(rescaled, "energyThreshold");
        preprocessorParams.nCalculateSum = readCount(rescaled, "nCalculateSum");
        preprocessorParams.frameLength = readCount(pre, "frameLength");
        preprocessorParams.ndDf = readCount(pre, "ndDf");

        const json& post = document.at("dfPostprocessingParams");
        // Taken from the preprocessing values and not from its own section, so both stages agree
        // on the frame length; the pre section therefore has to be read first.
        postprocessorParams.frameLength = preprocessorParams.frameLength;
        postprocessorParams.numFreqs = readCount(post, "numFreqs");
        postprocessorParams.dfOrder = readCount(post, "dfOrder");

        const json& general = document.at("dfGeneralParams");
        generalParams.workingSampleRate = readCount(general, "workingSampleRate");
        generalParams.workingFrameDuration = readCount(general, "workingFrameDuration");
        generalParams.step = readCount(general, "step");
    } catch (const std::exception& e) {
        throw COMMON::QimFileReadFailureException(std::string("Error reading frame processor config: ") + e.what());
    }
    // Kept outside the try so that its invalid-configuration exception leaves as it is and is not
    // reported as a read failure.
    checkLevelParams();
}

// Frame energies are divided by trainVolume squared and the level coefficient is
// 1 / sqrt of their mean: a trainVolume of 0 or beyond the float range, or a
// threshold that is not a number, can only produce garbage.
void DfFrameProcessorConfigReader::checkLevelParams() const {
    const std::string prefix = "DfFrameProcessorConfigReader::readFpConfig: Invalid configuration: ";
    // The negated form also refuses NaN. Since readFloat accepts booleans, true counts as 1 and
    // passes here, while false counts as 0 and is refused.
    if (!(std::isfinite(preprocessorParams.trainVolume) && preprocessorParams.trainVolume > 0.0f)) {
        throw COMMON::QimInvalidConfigurationException(prefix + "trainVolume must be finite and positive, not " +
                                                       std::to_string(preprocessorParams.trainVolume) + ".");
    }
    // Only finiteness is checked: zero and negative thresholds pass.
    if (!std::isfinite(preprocessorParams.energyThreshold)) {
        throw COMMON::QimInvalidConfigurationException(prefix + "energyThreshold must be finite.");
    }
}

void DfFrameProcessorConfigReader::readInferConfig() {
    try {
        // Values are written straight into the object made by initialize(), so a failure partway
        // leaves it partly filled.
        const json config = configReader->getInferenceConfigByName(inferenceConfigName);
        inferenceConfig->engineType = INFER::stringToEngineType(config.at("engType").get<std::string>());
        inferenceConfig->device = INFER::stringToInferDevice(config.at("deviceToRun").get<std::string>());
        const json file = configReader->getInferenceFileConfigByName(inferenceConfigName, inferenceConfigFileName);
        inferenceConfig->fileUid = file.at("fileUid").get<std::string>();
        inferenceConfig->modelBlob = blobLoader->getFileContent(inferenceConfig->fileUid);
    } catch (const std::exception& e) {
        throw COMMON::QimFileReadFailureException(std::string("Error reading inference config: ") + e.what());
    }
}

}  // namespace TOLVA::Audio::NoiseCancellation
