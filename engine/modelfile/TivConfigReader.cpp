/*
 * Answers lookups in a model's main configuration by walking its JSON afresh on each call; no
 * index or cache is kept. The getters run their steps inside guarded, which puts the operation's
 * name before the text of a missing key or wrong type. Named lookups go through findByName, and
 * notFound reports a name that no element carries. The processor type is read as text and then
 * matched against a fixed table.
 */
#include "modelfile/TivConfigReader.h"

#include <optional>

#include "common/QimException.h"

namespace TOLVA::TivReader {

using COMMON::QimInvalidParameterException;
using json = nlohmann::json;

namespace {

// The first element of list whose "name" is the string name. An element without a
// readable "name" fails the whole walk, even when a later element would match.
std::optional<json> findByName(const json& list, const std::string& name) {
    // Wrapped once as JSON so that elements compare by type and value: a "name" holding the number
    // 5 is readable but does not equal the string "5", and the walk goes on.
    const json wanted = name;
    for (const json& element : list) {
        if (element.at("name") == wanted) {
            return element;
        }
    }
    // Reached for an empty or null list as well, since neither has elements to walk.
    return std::nullopt;
}

// Runs one lookup step; standard exceptions become the operation's wrapped failure.
template <typename Step>
json guarded(const char* prefix, Step&& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        throw QimInvalidParameterException(std::string(prefix) + e.what());
    }
}

// Being noreturn, it can end a lookup lambda that has no value left to return.
[[noreturn]] void notFound(const char* operation, const std::string& name) {
    throw QimInvalidParameterException(std::string("TivConfigReader::") + operation + ": No config with name: " + name);
}

}  // namespace

// The parentheses matter: brace initialisation can wrap the document in a one-element JSON array
// instead of copying it.
TivConfigReader::TivConfigReader(const json& mainConfig) : config(mainConfig) {}

json TivConfigReader::getFrameProcessorConfig() const {
    return guarded("TivConfigReader::getFrameProcessorConfig: Failed:",
                   [&] { return json(config.at("frameProcessorConfig")); });
}

json TivConfigReader::getInferenceConfig() const {
    return guarded("TivConfigReader::getInferenceConfig: Failed:", [&] { return json(config.at("inferConfigs")); });
}

json TivConfigReader::getInferenceConfigByName(const std::string& name) const {
    return guarded("TivConfigReader::getInferenceConfigByName: Failed to get config by name: ", [&] {
        const json list = config.at("inferConfigs");
        // found already holds its own copy of the element, so it is moved out instead of being
        // copied a second time.
        if (auto found = findByName(list, name)) return std::move(*found);
        notFound("getInferenceConfigByName", name);
    });
}

json TivConfigReader::getFpFileConfigByName(const std::string& name) const {
    return guarded("TivConfigReader::getFpFileConfigByName: Failed to get config by name: ", [&] {
        const json list = config.at("frameProcessorConfig").at("files");
        if (auto found = findByName(list, name)) return std::move(*found);
        notFound("getFpFileConfigByName", name);
    });
}

json TivConfigReader::getInferenceFileConfigByName(const std::string& configName, const std::string& fileName) const {
    return guarded("TivConfigReader::getInferenceFileConfigByName: Failed to get config by name: ", [&] {
        const json configs = config.at("inferConfigs");
        const json wanted = configName;
        // Configurations sharing the name are tried in order until one lists the file.
        for (const json& element : configs) {
            // Skipped before "files" is read, so configurations with another name need not have
            // that key. A matching one without it ends the search with an error, even if a later
            // one would list the file.
            if (element.at("name") != wanted) continue;
            const json files = element.at("files");
            if (auto found = findByName(files, fileName)) return std::move(*found);
        }
        notFound("getInferenceFileConfigByName", fileName);
    });
}

ProcessorType TivConfigReader::getProcessorType() const {
    // The conversion to a string happens inside guarded, so a "processorType" that is a number or
    // an object fails like a missing key. The second conversion below then has a string to work
    // on.
    const json type = guarded("TivConfigReader::getProcessorType: Failed:", [&] {
        return json(config.at("frameProcessorConfig").at("processorType").get<std::string>());
    });
    const std::string text = type.get<std::string>();
    static const std::pair<const char*, ProcessorType> kTypes[] = {
        {"nc", ProcessorType::Nc},   {"rtd", ProcessorType::Rtd}, {"ndb", ProcessorType::Ndb},
        {"vad", ProcessorType::Vad}, {"asr", ProcessorType::Asr}, {"al", ProcessorType::Al}};
    // The match is exact and case-sensitive: "vad" gives Vad, while "VAD" falls through to the
    // error below.
    for (const auto& [name, value] : kTypes) {
        if (text == name) return value;
    }
    throw QimInvalidParameterException("TivConfigReader::getProcessorType: Unknown processor type: " + text);
}

}  // namespace TOLVA::TivReader
