/*
 * Tests how the DeepFilterNet configuration is read from a container that holds a main
 * configuration, a frame-processor document and a network file. The helpers build a valid
 * container, with() changes one value in the document, and readAll() or readFailure() runs the
 * reader and returns the configuration or the error text. The main configuration names the other
 * two entries by file uid, so the uids in validMainConfig() and container() have to agree.
 * Messages are compared closely, including those of the JSON library, so a change in wording there
 * shows up here.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "DfTestSupport.h"
#include "audio/frame_processors/nc/deep-filter-net/DfFrameProcessorConfigReader.h"
#include "common/PathConversion.h"
#include "common/QimException.h"
#include "support/TempDir.h"
#include "tivbuild/ContainerWriter.h"

using namespace TOLVA::Audio::NoiseCancellation;
using TOLVA::COMMON::QimFileReadFailureException;
using TOLVA::INFER::InferDevice;
using TOLVA::INFER::InferEngineType;
using json = nlohmann::json;
using dfnet_test::messageOf;

namespace {

// The two prefixes tell which part of the reading failed: the frame-processor document or the
// network configuration.
const std::string kFpPrefix = "Error reading frame processor config: ";
const std::string kInferPrefix = "Error reading inference config: ";
const std::string kNetworkBytes = "network-bytes";

// The baseline that other tests alter one value at a time. The extra key at the end shows that
// unknown keys are ignored.
json validDocument() {
    return json::parse(R"({
        "dfPreprocessingParams": {
            "trainVolume": 0.5,
            "rescaledCoeffParams": {"initialBufferSize": 3, "maxBufferSize": 300, "energyThreshold": 1e-4,
                                    "nCalculateSum": 50},
            "frameLength": 960,
            "ndDf": 96
        },
        "dfPostprocessingParams": {"numFreqs": 96, "dfOrder": 5},
        "dfGeneralParams": {"workingSampleRate": 48000, "workingFrameDuration": 20, "step": 480},
        "unusedKey": [1, 2, 3]
    })");
}

// The wanted entries are placed second on purpose, so the lookup must go by name and not by
// position. Taking the first file, "weights", would deliver the frame-processor document as the
// network, and the first inference entry points to a uid that is not in the container.
json validMainConfig() {
    return json::parse(R"({
        "frameProcessorConfig": {"isDeepFilterNet": true, "files": [{"name": "fpConfig", "fileUid": "fp-1"}]},
        "inferConfigs": [
            {"name": "other", "engType": "NATIVE", "deviceToRun": "GPU_CPU", "files": [{"name": "onnx", "fileUid": "x"}]},
            {"name": "inferConfig", "engType": "ONNX", "deviceToRun": "CPU",
             "files": [{"name": "weights", "fileUid": "fp-1"}, {"name": "onnx", "fileUid": "net-1"}]}
        ]
    })");
}

// The document is passed as raw text, not as JSON, so that tests can also store malformed input.
std::vector<uint8_t> container(const json& mainConfig, const std::string& fpText) {
    tolva_tools::ContainerSpec spec;
    spec.configText = mainConfig.dump();
    spec.files.push_back({"fp-1", std::vector<uint8_t>(fpText.begin(), fpText.end())});
    spec.files.push_back({"net-1", std::vector<uint8_t>(kNetworkBytes.begin(), kNetworkBytes.end())});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

std::vector<uint8_t> container(const json& document) { return container(validMainConfig(), document.dump()); }

DfConfigs readAll(const std::vector<uint8_t>& bytes) {
    // The reader is given a pointer and a size, so the bytes must stay alive while it works. The
    // result is returned after the reader is gone and therefore has to keep the network bytes
    // alive by itself.
    DfFrameProcessorConfigReader reader(bytes.data(), bytes.size());
    reader.read();
    return reader.getConfigs();
}

std::string readFailure(const std::vector<uint8_t>& bytes) {
    return messageOf<QimFileReadFailureException>([&] { readAll(bytes); });
}

// The document with the value at a slash-separated path replaced, or removed.
json with(const std::string& pointer, const std::optional<json>& value) {
    // A pointer such as /dfGeneralParams/step splits into the parent /dfGeneralParams and the last
    // part "step". Removal erases that part by key from the parent, so it works for members of
    // objects, not for array elements.
    json doc = validDocument();
    const json::json_pointer p(pointer);
    if (value) {
        doc[p] = *value;
    } else {
        doc[p.parent_pointer()].erase(p.back());
    }
    return doc;
}

}  // namespace

TEST(DfConfigReader, ReadsAValidContainer) {
    const auto bytes = container(validDocument());
    const DfConfigs c = readAll(bytes);
    EXPECT_EQ(c.preprocessorParams.trainVolume, 0.5f);
    EXPECT_EQ(c.preprocessorParams.initialBufferSize, 3u);
    EXPECT_EQ(c.preprocessorParams.maxBufferSize, 300u);
    EXPECT_EQ(c.preprocessorParams.energyThreshold, 1e-4f);
    EXPECT_EQ(c.preprocessorParams.nCalculateSum, 50u);
    EXPECT_EQ(c.preprocessorParams.frameLength, 960u);
    EXPECT_EQ(c.preprocessorParams.ndDf, 96u);
    // The postprocessing section has no frameLength of its own; the value comes from the
    // preprocessing section.
    EXPECT_EQ(c.postprocessorParams.frameLength, 960u);
    EXPECT_EQ(c.postprocessorParams.numFreqs, 96u);
    EXPECT_EQ(c.postprocessorParams.dfOrder, 5u);
    EXPECT_EQ(c.generalParams.workingSampleRate, 48000u);
    EXPECT_EQ(c.generalParams.workingFrameDuration, 20u);
    EXPECT_EQ(c.generalParams.step, 480u);
    // Fatal, because the lines below dereference the pointer.
    ASSERT_TRUE(c.inferenceConfig);
    EXPECT_EQ(c.inferenceConfig->engineType, InferEngineType::ONNX);
    EXPECT_EQ(c.inferenceConfig->device, InferDevice::CPU);
    // Confirms that the file named "onnx" was chosen over "weights", which comes first in the
    // list.
    EXPECT_EQ(c.inferenceConfig->fileUid, "net-1");
    ASSERT_TRUE(c.inferenceConfig->modelBlob);
    EXPECT_EQ(std::string(c.inferenceConfig->modelBlob->begin(), c.inferenceConfig->modelBlob->end()), kNetworkBytes);
    // The container has no key for the thread count, so this is the value it has when nothing sets
    // it.
    EXPECT_EQ(c.inferenceConfig->threadCount, 0);

    // The same container from a file gives the same configuration.
    tolva_test::TempDir dir;
    const auto path = dir.path() / "model.tiv";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    DfFrameProcessorConfigReader fromFile(TOLVA::COMMON::pathToWide(path));
    fromFile.read();
    const DfConfigs f = fromFile.getConfigs();
    EXPECT_EQ(f.preprocessorParams.trainVolume, c.preprocessorParams.trainVolume);
    EXPECT_EQ(f.preprocessorParams.ndDf, c.preprocessorParams.ndDf);
    EXPECT_EQ(f.postprocessorParams.dfOrder, c.postprocessorParams.dfOrder);
    EXPECT_EQ(f.generalParams.step, c.generalParams.step);
    // Contents are compared, not pointers, since two separate readers loaded the bytes.
    EXPECT_EQ(*f.inferenceConfig->modelBlob, *c.inferenceConfig->modelBlob);

    // A second copy shares the reader's network configuration.
    EXPECT_EQ(fromFile.getConfigs().inferenceConfig, f.inferenceConfig);
}

TEST(DfConfigReader, ConvertsNumbersAsTheJsonLibraryDoes) {
    // The largest 64-bit value, 2^64 - 1, which is what -1 becomes when converted to an unsigned
    // count.
    const uint64_t wrap = std::numeric_limits<uint64_t>::max();
    struct Case {
        std::string pointer;
        json value;
        double expected;  // read back through the field the pointer names
    };
    // Float fields accept booleans as 0 or 1, whereas a count given as true is refused in
    // IllTypedValues. Fractions given for counts are cut off, not rounded: 480.99 becomes 480.
    const Case cases[] = {
        {"/dfPreprocessingParams/trainVolume", true, 1.0},
        {"/dfPreprocessingParams/rescaledCoeffParams/energyThreshold", false, 0.0},
        {"/dfPreprocessingParams/trainVolume", 3, 3.0},
        {"/dfPreprocessingParams/frameLength", 2.9, 2.0},
        {"/dfGeneralParams/step", 480.99, 480.0},
        // No range checks here: the stages decide what they accept.
        {"/dfPreprocessingParams/rescaledCoeffParams/nCalculateSum", 0, 0.0},
        {"/dfPostprocessingParams/dfOrder", 0, 0.0},
        {"/dfPostprocessingParams/numFreqs", 10000, 10000.0},
    };
    for (const Case& c : cases) {
        const DfConfigs r = readAll(container(with(c.pointer, c.value)));
        // The slashes carry no meaning here: each pointer is one plain key, and at() looks up the
        // whole string. A case with a new pointer needs an entry in this table too, otherwise at()
        // throws.
        const json flat = json{{"/dfPreprocessingParams/trainVolume", r.preprocessorParams.trainVolume},
                               {"/dfPreprocessingParams/rescaledCoeffParams/energyThreshold",
                                r.preprocessorParams.energyThreshold},
                               {"/dfPreprocessingParams/rescaledCoeffParams/nCalculateSum",
                                r.preprocessorParams.nCalculateSum},
                               {"/dfPreprocessingParams/frameLength", r.postprocessorParams.frameLength},
                               {"/dfPostprocessingParams/dfOrder", r.postprocessorParams.dfOrder},
                               {"/dfPostprocessingParams/numFreqs", r.postprocessorParams.numFreqs},
                               {"/dfGeneralParams/step", r.generalParams.step}};
        EXPECT_EQ(flat.at(c.pointer).get<double>(), c.expected) << c.pointer << " = " << c.value;
    }
    // Negative counts wrap modulo 2^64, whole or fractional.
    EXPECT_EQ(readAll(container(with("/dfPostprocessingParams/numFreqs", -1))).postprocessorParams.numFreqs, wrap);
    // The fraction is dropped first, giving -2, which wraps to 2^64 - 2.
    EXPECT_EQ(readAll(container(with("/dfPostprocessingParams/numFreqs", -2.5))).postprocessorParams.numFreqs, wrap - 1);
    // Numbers the field cannot hold are refused rather than converted.
    EXPECT_EQ(readFailure(container(with("/dfGeneralParams/step", 1e30))),
              kFpPrefix + "value of 'step' out of range: 1e+30");
    // The number fits a double but not the float field, so the range check has to consider the
    // type of the target.
    EXPECT_EQ(readFailure(container(with("/dfPreprocessingParams/trainVolume", -1e300))),
              kFpPrefix + "value of 'trainVolume' out of range: -1e+300");
}

// A level coefficient of 0 or infinity can only produce garbage: such documents are
// refused at load.
TEST(DfConfigReader, RefusesTrainVolumesThatGiveNoLevel) {
    // This refusal has its own exception type and prefix, so readFailure() cannot be used for it.
    const std::string prefix = "DfFrameProcessorConfigReader::readFpConfig: Invalid configuration: ";
    // 1e-50 is positive as a double but becomes 0 as a float, so the check must look at the
    // converted value. The boolean false also converts to 0 and is caught by the same rule.
    for (const json& volume : {json(0), json(-0.5), json(false), json(1e-50)}) {
        const auto bytes = container(with("/dfPreprocessingParams/trainVolume", volume));
        const std::string message =
            messageOf<TOLVA::COMMON::QimInvalidConfigurationException>([&] { readAll(bytes); });
        // Finding the text at position 0 means "starts with"; whatever follows is left open.
        EXPECT_EQ(message.rfind(prefix + "trainVolume must be finite and positive", 0), 0u) << volume << ": " << message;
    }
    // A small positive volume is still accepted, so the rule is about the sign and finiteness, not
    // about a sensible range.
    EXPECT_FLOAT_EQ(readAll(container(with("/dfPreprocessingParams/trainVolume", 1e-3))).preprocessorParams.trainVolume,
                    1e-3f);
}

TEST(DfConfigReader, EveryKeyIsRequired) {
    // Sections are listed along with their members. Removing a whole section must report the
    // section's key, not the first member that is missing with it.
    const char* pointers[] = {
        "/dfPreprocessingParams",
        "/dfPreprocessingParams/trainVolume",
        "/dfPreprocessingParams/rescaledCoeffParams",
        "/dfPreprocessingParams/rescaledCoeffParams/initialBufferSize",
        "/dfPreprocessingParams/rescaledCoeffParams/maxBufferSize",
        "/dfPreprocessingParams/rescaledCoeffParams/energyThreshold",
        "/dfPreprocessingParams/rescaledCoeffParams/nCalculateSum",
        "/dfPreprocessingParams/frameLength",
        "/dfPreprocessingParams/ndDf",
        "/dfPostprocessingParams",
        "/dfPostprocessingParams/numFreqs",
        "/dfPostprocessingParams/dfOrder",
        "/dfGeneralParams",
        "/dfGeneralParams/workingSampleRate",
        "/dfGeneralParams/workingFrameDuration",
        "/dfGeneralParams/step",
    };
    for (const std::string pointer : pointers) {
        // The error names only the last part of the path, so "/dfGeneralParams/step" gives "step".
        const std::string key = pointer.substr(pointer.rfind('/') + 1);
        EXPECT_EQ(readFailure(container(with(pointer, std::nullopt))),
                  kFpPrefix + "[json.exception.out_of_range.403] key '" + key + "' not found");
    }
}

TEST(DfConfigReader, IllTypedValues) {
    const std::string numberExpected = "[json.exception.type_error.302] type must be number, but is ";
    struct Case {
        std::string pointer;
        json value;
        std::string message;
    };
    // There are two kinds of failure. A value of the wrong type fails in the conversion with error
    // 302, while a section that is not an object fails one step earlier, when a key is looked up
    // in it, with error 304.
    const Case cases[] = {
        {"/dfGeneralParams/step", true, numberExpected + "boolean"},
        {"/dfPreprocessingParams/ndDf", "96", numberExpected + "string"},
        {"/dfPostprocessingParams/dfOrder", json::array({5}), numberExpected + "array"},
        {"/dfPreprocessingParams/rescaledCoeffParams/initialBufferSize", nullptr, numberExpected + "null"},
        {"/dfPreprocessingParams/trainVolume", "0.5", numberExpected + "string"},
        {"/dfPreprocessingParams/rescaledCoeffParams/energyThreshold", json::object(), numberExpected + "object"},
        {"/dfPreprocessingParams", 5, "[json.exception.type_error.304] cannot use at() with number"},
        {"/dfPreprocessingParams/rescaledCoeffParams", json::array(), "[json.exception.type_error.304] cannot use at() with array"},
        {"/dfGeneralParams", "x", "[json.exception.type_error.304] cannot use at() with string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readFailure(container(with(c.pointer, c.value))), kFpPrefix + c.message) << c.pointer;
    }
    // The first failing key in reading order is the one reported.
    json both = with("/dfGeneralParams/step", true);
    // Now the document has two faults. The missing ndDf is reported and not the boolean step,
    // because the preprocessing section is read before the general one.
    both["dfPreprocessingParams"].erase("ndDf");
    EXPECT_EQ(readFailure(container(both)), kFpPrefix + "[json.exception.out_of_range.403] key 'ndDf' not found");
}

TEST(DfConfigReader, DocumentMustBeOneStrictJsonValue) {
    const std::string valid = validDocument().dump();
    // The brackets are balanced, so this is well-formed JSON. It must end in an ordinary read
    // error instead of using up the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string texts[] = {
        valid + " {}",                     // something after the value
        "// comment\n" + valid,            // comments are not allowed
        valid.substr(0, valid.size() - 1),  // cut short
        "",
        deep,  // nesting too deep to be handled safely
    };
    for (const std::string& text : texts) {
        const std::string message = readFailure(container(validMainConfig(), text));
        // Only the prefix and the presence of some further text are checked, as the parser's own
        // wording differs from case to case.
        EXPECT_EQ(message.rfind(kFpPrefix, 0), 0u) << message;
        EXPECT_GT(message.size(), kFpPrefix.size());
    }
    // Whitespace around the value is part of strict JSON and must not be mistaken for extra
    // content.
    EXPECT_NO_THROW(readAll(container(validMainConfig(), "\n\t " + valid + " \n")));
}

TEST(DfConfigReader, ContainerEntriesAndNetworkConfiguration) {
    struct Case {
        std::string pointer;  // into the main configuration
        std::optional<json> value;
        std::string message;
    };
    // A failed lookup wraps its inner error under the same function name, so these names appear
    // twice in the expected messages.
    const std::string inferByName = "TivConfigReader::getInferenceConfigByName: ";
    const std::string fileByName = "TivConfigReader::getInferenceFileConfigByName: ";
    // Index 1 is the entry that matters in both arrays: /inferConfigs/1 is "inferConfig" and its
    // files/1 is "onnx". Reordering validMainConfig() would make these pointers change the unused
    // entries instead.
    const Case cases[] = {
        {"/frameProcessorConfig/files/0/name", "fp", kFpPrefix + "TivConfigReader::getFpFileConfigByName: Failed to get "
                                                     "config by name: TivConfigReader::getFpFileConfigByName: No config "
                                                     "with name: fpConfig"},
        {"/frameProcessorConfig/files/0/fileUid", std::nullopt,
         kFpPrefix + "[json.exception.out_of_range.403] key 'fileUid' not found"},
        {"/frameProcessorConfig/files/0/fileUid", 7,
         kFpPrefix + "[json.exception.type_error.302] type must be string, but is number"},
        {"/frameProcessorConfig/files/0/fileUid", "missing", kFpPrefix + "TivBlobLoader::getFileContent: File not found"},
        {"/inferConfigs/1/name", "x", kInferPrefix + inferByName + "Failed to get config by name: " + inferByName +
                                          "No config with name: inferConfig"},
        {"/inferConfigs/1/engType", "TPU", kInferPrefix + "Unknown engine type: TPU"},
        {"/inferConfigs/1/engType", std::nullopt, kInferPrefix + "[json.exception.out_of_range.403] key 'engType' not found"},
        {"/inferConfigs/1/deviceToRun", "NPU", kInferPrefix + "Unknown infer device: NPU"},
        {"/inferConfigs/1/deviceToRun", 0, kInferPrefix + "[json.exception.type_error.302] type must be string, but is number"},
        {"/inferConfigs/1/files/1/name", "ort", kInferPrefix + fileByName + "Failed to get config by name: " + fileByName +
                                                    "No config with name: onnx"},
        {"/inferConfigs/1/files/1/fileUid", "missing", kInferPrefix + "TivBlobLoader::getFileContent: File not found"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that changes do not add up.
        json main = validMainConfig();
        const json::json_pointer p(c.pointer);
        if (c.value) {
            main[p] = *c.value;
        } else {
            main[p.parent_pointer()].erase(p.back());
        }
        EXPECT_EQ(readFailure(container(main, validDocument().dump())), c.message) << c.pointer;
    }

    // Any engine type the document names is taken; loading follows it later.
    json native = validMainConfig();
    // Only the engine and the device change. The network file is still found under the name
    // "onnx", so that name does not depend on the engine type.
    native["inferConfigs"][1]["engType"] = "NATIVE";
    native["inferConfigs"][1]["deviceToRun"] = "ALL";
    const DfConfigs c = readAll(container(native, validDocument().dump()));
    EXPECT_EQ(c.inferenceConfig->engineType, InferEngineType::NATIVE);
    EXPECT_EQ(c.inferenceConfig->device, InferDevice::ALL);

    // The frame-processor document is read first.
    json both = validMainConfig();
    both["inferConfigs"][1]["engType"] = "TPU";
    // "[]" parses but has no keys, so both parts are now faulty. The frame-processor prefix in the
    // message proves the order of reading.
    EXPECT_EQ(readFailure(container(both, "[]")).rfind(kFpPrefix, 0), 0u);
}

TEST(DfConfigReader, BrokenContainersFailInTheLoader) {
    // Ten bytes are too few for the header, and the constructor itself throws: read() is not
    // called in this test.
    const std::vector<uint8_t> tooShort(10, 0);
    EXPECT_EQ(messageOf<QimFileReadFailureException>(
                  [&] { DfFrameProcessorConfigReader r(tooShort.data(), tooShort.size()); }),
              "TivBlobLoader::readHeader: Invalid blob size");
    tolva_test::TempDir dir;
    const std::string message = messageOf<QimFileReadFailureException>(
        [&] { DfFrameProcessorConfigReader r(TOLVA::COMMON::pathToWide(dir.path() / "absent.tiv")); });
    // Only the start is compared, because the rest of the message varies with the temporary
    // directory.
    EXPECT_EQ(message.rfind("TivBlobLoader::TivBlobLoader: failed to open the tiv file: ", 0), 0u) << message;
}
