/*
 * These tests run TivConfigReader over JSON documents held in memory and check both what its
 * lookups return and the exact wording of their failures. Most lookups share kConfig, whose
 * repeated names and numeric name make the choice of match visible, while the malformed cases and
 * the processor types bring documents of their own. Failing calls go through failure(), which
 * turns the expected exception into its text, so one comparison covers both the exception type and
 * the message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/QimException.h"
#include "modelfile/TivConfigReader.h"

using json = nlohmann::json;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::TivReader::ProcessorType;
using TOLVA::TivReader::TivConfigReader;

namespace {

// Each oddity here serves a check. "fpConfig" and "denoise" occur twice with different contents,
// so a lookup that took the last match would be noticed. The number 42 stands between the two
// "denoise" entries, so a search that reaches the second one must get past a name that is not a
// string.
const json kConfig = json::parse(R"({
  "frameProcessorConfig": {
    "processorType": "nc", "isDeepFilterNet": false,
    "files": [ {"name": "fpConfig", "fileUid": "uid-fp"}, {"name": "fpConfig", "fileUid": "uid-fp-2"} ]
  },
  "inferConfigs": [
    {"name": "denoise", "engType": "NATIVE", "files": [ {"name": "other", "fileUid": "u0"} ]},
    {"name": 42, "files": []},
    {"name": "denoise", "engType": "ONNX", "files": [ {"name": "model", "fileUid": "u1"} ]},
    {"name": "vad", "files": [ {"name": "model", "fileUid": "u2"} ]}
  ]
})");

// Runs f and returns the message as a string of its own, which outlives the exception. Without an
// exception the test is marked failed but goes on with an empty text; an exception of another type
// is not caught here and ends the test.
std::string failure(const std::function<void()>& f) {
    try {
        f();
    } catch (const QimInvalidParameterException& e) {
        return e.what();
    }
    ADD_FAILURE() << "no QimInvalidParameterException";
    return {};
}

// rfind with position 0 can match only at the very start, so a long text is not searched for later
// occurrences; an empty prefix matches every text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TEST(TivConfigReader, LookupsReturnFirstMatches) {
    const TivConfigReader r(kConfig);
    EXPECT_EQ(r.getFrameProcessorConfig().at("isDeepFilterNet"), false);
    EXPECT_EQ(r.getInferenceConfigByName("denoise").at("engType"), "NATIVE");
    EXPECT_EQ(r.getFpFileConfigByName("fpConfig").at("fileUid"), "uid-fp");
    // The first configuration of the name lacks the file; the second one has it.
    EXPECT_EQ(r.getInferenceFileConfigByName("denoise", "model").at("fileUid"), "u1");
    EXPECT_EQ(r.getInferenceFileConfigByName("vad", "model").at("fileUid"), "u2");
    // All four entries count, including the second "denoise" and the one whose name is a number.
    EXPECT_EQ(r.getInferenceConfig().size(), 4u);
    EXPECT_EQ(r.getProcessorType(), ProcessorType::Nc);
}

TEST(TivConfigReader, AnswersAreCopies) {
    const TivConfigReader r(kConfig);
    auto fp = r.getFrameProcessorConfig();
    fp["isDeepFilterNet"] = true;
    auto entry = r.getFpFileConfigByName("fpConfig");
    entry["fileUid"] = "changed";
    EXPECT_EQ(r.getFrameProcessorConfig().at("isDeepFilterNet"), false);
    EXPECT_EQ(r.getFpFileConfigByName("fpConfig").at("fileUid"), "uid-fp");
}

TEST(TivConfigReader, NotFoundMessagesAreDoubled) {
    const TivConfigReader r(kConfig);
    // The numeric name 42 does not match the string "42": names are compared without conversion,
    // and a mismatch of type counts as not found instead of raising a JSON error.
    EXPECT_EQ(failure([&] { r.getInferenceConfigByName("42"); }),
              "TivConfigReader::getInferenceConfigByName: Failed to get config by name: "
              "TivConfigReader::getInferenceConfigByName: No config with name: 42");
    EXPECT_EQ(failure([&] { r.getFpFileConfigByName("missing"); }),
              "TivConfigReader::getFpFileConfigByName: Failed to get config by name: "
              "TivConfigReader::getFpFileConfigByName: No config with name: missing");
    // The message names the file that was asked for, "model", even though it is the configuration
    // "nobody" that does not exist.
    EXPECT_EQ(failure([&] { r.getInferenceFileConfigByName("nobody", "model"); }),
              "TivConfigReader::getInferenceFileConfigByName: Failed to get config by name: "
              "TivConfigReader::getInferenceFileConfigByName: No config with name: model");
}

TEST(TivConfigReader, MalformedDocumentsFailWithWrappers) {
    struct Case {
        json config;
        std::function<void(const TivConfigReader&)> call;
        std::string prefix;
        std::string tail;  // expected end of the message; empty: any (the JSON library's text)
    };
    // What follows these wrappers tells two failures apart: "[json" is how the JSON library's own
    // errors begin, while "TivConfigReader" begins the reader's not-found message.
    const std::string byName = "TivConfigReader::getInferenceConfigByName: Failed to get config by name: ";
    const std::string fpByName = "TivConfigReader::getFpFileConfigByName: Failed to get config by name: ";
    const std::string fileByName = "TivConfigReader::getInferenceFileConfigByName: Failed to get config by name: ";
    // An empty or null "files" has no elements to visit, so the lookup ends as not found; a
    // missing "files" key is a JSON error instead. In the same way the type "xyz" is a string the
    // reader does not know and gets a message without "Failed:", while the number 3 cannot be read
    // as a string and gets the library's error.
    const Case cases[] = {
        {json::object(), [](auto& r) { r.getFrameProcessorConfig(); }, "TivConfigReader::getFrameProcessorConfig: Failed:[json", ""},
        {json::array(), [](auto& r) { r.getFrameProcessorConfig(); }, "TivConfigReader::getFrameProcessorConfig: Failed:[json", ""},
        {json::object(), [](auto& r) { r.getInferenceConfig(); }, "TivConfigReader::getInferenceConfig: Failed:[json", ""},
        // An element without "name" before the wanted one fails the lookup ...
        {json::parse(R"({"inferConfigs":[{"x":1},{"name":"a"}]})"), [](auto& r) { r.getInferenceConfigByName("a"); }, byName + "[json", ""},
        {json::parse(R"({"inferConfigs":[7,{"name":"a"}]})"), [](auto& r) { r.getInferenceConfigByName("a"); }, byName + "[json", ""},
        {json::parse(R"({"inferConfigs":[{"name":"a","files":[]}]})"), [](auto& r) { r.getInferenceConfigByName("b"); }, byName + "TivConfigReader", "b"},
        {json::parse(R"({"frameProcessorConfig":{"files":[]}})"), [](auto& r) { r.getFpFileConfigByName("f"); }, fpByName + "TivConfigReader", "f"},
        {json::parse(R"({"frameProcessorConfig":{"files":null}})"), [](auto& r) { r.getFpFileConfigByName("f"); }, fpByName + "TivConfigReader", "f"},
        {json::parse(R"({"frameProcessorConfig":{}})"), [](auto& r) { r.getFpFileConfigByName("f"); }, fpByName + "[json", ""},
        {json::parse(R"({"inferConfigs":[{"name":"c"}]})"), [](auto& r) { r.getInferenceFileConfigByName("c", "f"); }, fileByName + "[json", ""},
        {json::parse(R"({"frameProcessorConfig":{"processorType":"xyz"}})"), [](auto& r) { r.getProcessorType(); }, "TivConfigReader::getProcessorType: Unknown processor type: xyz", "xyz"},
        {json::parse(R"({"frameProcessorConfig":{"processorType":3}})"), [](auto& r) { r.getProcessorType(); }, "TivConfigReader::getProcessorType: Failed:[json", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config.dump());
        const TivConfigReader r(c.config);
        const std::string text = failure([&] { c.call(r); });
        EXPECT_TRUE(startsWith(text, c.prefix)) << text;
        if (!c.tail.empty()) {
            // Compares as many characters as the tail has, counted from the end: for the tail "b"
            // just the last one, which shows that the message closes with the requested name.
            EXPECT_EQ(text.substr(text.size() - c.tail.size()), c.tail) << text;
        }
    }
    // ... while one after the match does no harm.
    const TivConfigReader r(json::parse(R"({"inferConfigs":[{"name":"a"},{"x":1}]})"));
    EXPECT_EQ(r.getInferenceConfigByName("a"), json::parse(R"({"name":"a"})"));
}

TEST(TivConfigReader, ProcessorTypes) {
    const std::pair<const char*, ProcessorType> types[] = {{"nc", ProcessorType::Nc},   {"rtd", ProcessorType::Rtd},
                                                           {"ndb", ProcessorType::Ndb}, {"vad", ProcessorType::Vad},
                                                           {"asr", ProcessorType::Asr}, {"al", ProcessorType::Al}};
    for (const auto& [text, type] : types) {
        // In an initializer list the JSON library reads pairs that begin with a string as object
        // members, so for "nc" this gives {"frameProcessorConfig":{"processorType":"nc"}}. No
        // other key is present, so the type has to be readable without them.
        const TivConfigReader r(json{{"frameProcessorConfig", {{"processorType", text}}}});
        EXPECT_EQ(r.getProcessorType(), type);
    }
}
