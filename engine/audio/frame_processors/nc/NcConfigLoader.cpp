#include "audio/frame_processors/nc/NcConfigLoader.h"

#include <exception>
#include <string>

#include "audio/frame_processors/nc/NcFpDocument.h"
#include "common/QimException.h"
#include "modelfile/BoundedJson.h"

namespace TOLVA::Audio::NoiseCancellation {

using COMMON::QimInvalidParameterException;

namespace {

const std::string processorConfigFileName = "fpConfig";

}  // namespace

NcConfigLoader::NcConfigLoader(const std::wstring& modelPath)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(modelPath, true)) {
    initialize();
}

NcConfigLoader::NcConfigLoader(const uint8_t* data, std::size_t size)
    : blobLoader(std::make_shared<TivReader::TivBlobLoader>(data, size, true)) {
    initialize();
}

void NcConfigLoader::initialize() {
    configReader = std::make_shared<TivReader::TivConfigReader>(blobLoader->getMainConfig());
}

void NcConfigLoader::read() { readFpConfig(); }

void NcConfigLoader::readFpConfig() {
    try {
        const auto entry = configReader->getFpFileConfigByName(processorConfigFileName);
        const auto uid = entry.at("fileUid").get<std::string>();
        const auto bytes = blobLoader->getFileContent(uid);
        const auto* first = bytes ? bytes->data() : nullptr;
        const auto doc = TivReader::parseBoundedJson(first, bytes ? first + bytes->size() : nullptr);
        readNcFpDocument(doc, ncConfig);
    } catch (const std::exception& e) {
        throw QimInvalidParameterException(std::string("NcConfigLoader::readFpConfig: Error reading frame processor config: ") +
                                           e.what());
    }
}

}  // namespace TOLVA::Audio::NoiseCancellation
