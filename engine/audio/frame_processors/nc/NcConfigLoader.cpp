/*
 * Turns an opened model container into the settings and network configurations that the engine is
 * built from. Construction opens the container and parses its main configuration; read() then
 * resolves the frame-processor document and the inference documents by name, follows each entry's
 * uid to its bytes and fills the result members. The frame-processor step has to come first,
 * because its flags decide which classifier network is loaded. A standard exception in either step
 * comes out as that step's own exception type with the original text appended.
 */
#include "audio/frame_processors/nc/NcConfigLoader.h"

#include <exception>
#include <string>

#include "audio/frame_processors/nc/ConfigJsonReads.h"
#include "audio/frame_processors/nc/NcFpDocument.h"
#include "common/QimException.h"
#include "modelfile/BoundedJson.h"

namespace TOLVA::Audio::NoiseCancellation {

using COMMON::QimFileReadFailureException;
using COMMON::QimInvalidParameterException;
using INFER::ExecutableNetworkConfiguration;
using nlohmann::json;

namespace {

constexpr char processorConfigFileName[] = "fpConfig";
constexpr char inferenceConfigNameNc[] = "inferConfigNc";
constexpr char inferenceConfigNameVad[] = "inferConfigVad";
constexpr char inferenceConfigNameCsd[] = "inferConfigCsd";
constexpr char ncInferenceConfigFileName[] = "nativeModelNc";
constexpr char vadInferenceConfigFileName[] = "nativeModelVad";
constexpr char csdInferenceConfigFileName[] = "nativeModelCsd";

// Applies when the NC inference document has no threadCount key.
constexpr int32_t kDefaultThreadCount = 1;

}  // namespace

NcConfigLoader::NcConfigLoader(const std::wstring& modelPath)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(modelPath, true)) {
    initialize();
}

NcConfigLoader::NcConfigLoader(const uint8_t* data, std::size_t size)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(data, size, true)) {
    initialize();
}

// Runs in both constructors. The NC configuration exists, still blank, from here on, so
// readInferConfig can fill it through the pointer; the classifier pointers stay null until their
// network is read.
void NcConfigLoader::initialize() {
    configReader = std::make_shared<TivReader::TivConfigReader>(blobLoader->getMainConfig());
    ncInferConfig = std::make_shared<ExecutableNetworkConfiguration>();
}

// The order matters: readInferConfig looks at vadEnabled and csdEnabled, which are false until
// readFpConfig has filled them, so running it first would load no classifier.
void NcConfigLoader::read() {
    readFpConfig();
    readInferConfig();
}

void NcConfigLoader::readFpConfig() {
    try {
        const auto entry = configReader->getFpFileConfigByName(processorConfigFileName);
        const auto uid = entry.at("fileUid").get<std::string>();
        const auto bytes = blobLoader->getFileContent(uid);
        // Content that comes back null is handed to the parser as a null range instead of being
        // dereferenced here.
        const auto* first = bytes ? bytes->data() : nullptr;
        const auto doc = TivReader::parseBoundedJson(first, bytes ? first + bytes->size() : nullptr);
        // The member is filled in place, so if a key fails partway, the fields read before it keep
        // their new values.
        readNcFpDocument(doc, ncConfig);
    } catch (const std::exception& e) {
        throw QimInvalidParameterException(std::string("NcConfigLoader::readFpConfig: Error reading frame processor config: ") +
                                           e.what());
    }
}

void NcConfigLoader::readInferConfig() {
    try {
        const json ncDoc = configReader->getInferenceConfigByName(inferenceConfigNameNc);
        // ncDoc goes in twice: as the network's own document and as the source of the thread
        // count.
        fillInferConfig(*ncInferConfig, ncDoc, inferenceFileUid(inferenceConfigNameNc, ncInferenceConfigFileName), ncDoc);
        // One classifier network at most; with both flags set the CSD one stays empty.
        if (ncConfig.vadEnabled) {
            const json doc = configReader->getInferenceConfigByName(inferenceConfigNameVad);
            const auto uid = inferenceFileUid(inferenceConfigNameVad, vadInferenceConfigFileName);
            // Created only after both lookups have succeeded, so on a first read a missing
            // document or file entry leaves the pointer null. A failure inside fillInferConfig
            // leaves it set but partly filled.
            vadInferConfig = std::make_shared<ExecutableNetworkConfiguration>();
            fillInferConfig(*vadInferConfig, doc, uid, ncDoc);
        } else if (ncConfig.csdEnabled) {
            const json doc = configReader->getInferenceConfigByName(inferenceConfigNameCsd);
            const auto uid = inferenceFileUid(inferenceConfigNameCsd, csdInferenceConfigFileName);
            csdInferConfig = std::make_shared<ExecutableNetworkConfiguration>();
            fillInferConfig(*csdInferConfig, doc, uid, ncDoc);
        }
    } catch (const std::exception& e) {
        throw QimFileReadFailureException(std::string("NcConfigLoader::readInferConfig: Error reading inference config: ") +
                                          e.what());
    }
}

std::string NcConfigLoader::inferenceFileUid(const std::string& configName, const std::string& fileName) const {
    return configReader->getInferenceFileConfigByName(configName, fileName).at("fileUid").get<std::string>();
}

// The engine type, device and uid come from the network's own entries, the thread count from
// ncDoc: with threadCount 4 there and 2 in a classifier's document, the classifier gets 4.
void NcConfigLoader::fillInferConfig(ExecutableNetworkConfiguration& target, const json& doc, const std::string& uid,
                                     const json& ncDoc) const {
    target.engineType = INFER::stringToEngineType(doc.at("engType").get<std::string>());
    target.device = INFER::stringToInferDevice(doc.at("deviceToRun").get<std::string>());
    target.fileUid = uid;
    target.modelBlob = blobLoader->getFileContent(uid);
    target.threadCount = ncDoc.contains("threadCount")
                             ? ConfigJson::readNumber<int32_t>(ncDoc.at("threadCount"), "threadCount")
                             : kDefaultThreadCount;
}

}  // namespace TOLVA::Audio::NoiseCancellation
