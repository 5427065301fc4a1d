/*
 * Checks how a ringtone detector's settings and network are read out of a container. Each test
 * packs a JSON document and a main config into container bytes, often after editing one key,
 * builds a loader from them, calls read() and then inspects getConfigs() or the failure message.
 * Opening the container belongs to construction, while the two configs are looked up and converted
 * in read(). Failures in read() are therefore expected to carry a prefix naming the stage, and
 * failures to open are expected to carry none.
 */
#include <gtest/gtest.h>

#include <functional>

#include <fstream>

#include "RingtoneFixtures.h"
#include "audio/frame_processors/ringtone/RingtoneConfigLoader.h"
#include "common/QimException.h"
#include "support/TempDir.h"

using namespace ringtone_test;
using TOLVA::Audio::RingtoneDetection::RingtoneConfigLoader;
using TOLVA::COMMON::QimFileReadFailureException;
using TOLVA::INFER::InferDevice;
using TOLVA::INFER::InferEngineType;

namespace {

// Tests match these prefixes at the very start of a message, so a change of wording in the loader
// has to be repeated here. They also tell which of the two stages of read() failed.
const std::string kFpPrefix = "RingtoneConfigLoader::readFpConfig(): Error reading frame processor config: ";
const std::string kInferPrefix = "RingtoneConfigLoader::readInferConfig(): Error reading inference config: ";

// Several tests pass a temporary container that is destroyed before read() runs, so they rely on
// the loader needing nothing from the caller's buffer after construction.
RingtoneConfigLoader loaderFor(const std::vector<uint8_t>& bytes) { return RingtoneConfigLoader(bytes.data(), bytes.size()); }

// The message of the read's failure; fails the test when the read succeeds.
std::string readFailure(const std::vector<uint8_t>& bytes) {
    // Built outside the try block, so that an error from opening the container escapes and fails
    // the test instead of being returned as a failure of read().
    auto loader = loaderFor(bytes);
    try {
        loader.read();
    } catch (const QimFileReadFailureException& e) {
        // Copied into the returned string here, because the text belongs to the exception, which
        // ends with this handler.
        return e.what();
    }
    // FAIL() would not compile here: it returns without a value, and this function has to return a
    // string.
    ADD_FAILURE() << "read succeeded";
    return {};
}

}  // namespace

TEST(RingtoneConfigLoader, ReadsEveryFieldAndTheNetwork) {
    // Engine, device and model bytes all differ from the fixture's defaults (ONNX, CPU, "model
    // bytes"), so the checks below hold only if the values come from this container.
    json main = mainConfig("NATIVE");
    main["inferConfigs"][0]["deviceToRun"] = "GPU_CPU";
    main["inferConfigs"][0]["threadCount"] = 8;  // never read: the detector's network gets one thread
    auto loader = loaderFor(container(detectorDocument().dump(), main, bytesOf("weights")));
    loader.read();
    const auto [c, network] = loader.getConfigs();

    EXPECT_EQ(c.skipFrame.threshold, 30000.0f);
    EXPECT_FALSE(c.skipFrame.skip);
    EXPECT_EQ(c.energyThresholdCut.cutRefEn, 0.25f);
    EXPECT_TRUE(c.energyThresholdCut.enable);
    EXPECT_EQ(c.rescaleRange.filterRangeStart, 1u);
    EXPECT_EQ(c.rescaleRange.filterRangeEnd, 33u);
    EXPECT_EQ(c.rescaleRange.coefficientNumber, 7);
    EXPECT_EQ(c.rescaleRange.en, 100.0f);
    EXPECT_EQ(c.rescaleRange.ampl, 2000.0f);
    EXPECT_FALSE(c.rescaleRange.rescale);
    // Three means but two deviations: the lists are read independently and no equal length is
    // demanded.
    EXPECT_EQ(c.normalizationParams.weight_MU, (std::vector<float>{0.5f, -1.0f, 2.0f}));
    EXPECT_EQ(c.normalizationParams.weight_SD, (std::vector<float>{2.0f, 4.0f}));
    EXPECT_EQ(c.workingSampleRate, 16000);
    EXPECT_EQ(c.workingFrameDuration, 4);
    EXPECT_EQ(c.step, 32);
    EXPECT_EQ(c.compressRate, 1);
    EXPECT_EQ(c.lpsEps, 1e-6f);
    EXPECT_EQ(c.frameCount, 2);
    // The fixture document has no windowFuncName key, so this is the value for an absent key. A
    // missing frameCount, by contrast, is refused further below.
    EXPECT_EQ(c.windowFuncName, 0);

    // Stops the test here on a null pointer, since the lines below dereference it.
    ASSERT_TRUE(network);
    EXPECT_EQ(network->engineType, InferEngineType::NATIVE);
    EXPECT_EQ(network->device, InferDevice::GPU_CPU);
    EXPECT_EQ(network->fileUid, "net-1");
    ASSERT_TRUE(network->modelBlob);
    EXPECT_EQ(*network->modelBlob, bytesOf("weights"));
    EXPECT_EQ(network->threadCount, 1);
}

TEST(RingtoneConfigLoader, OpensAContainerByPath) {
    // Declared before the loader, so it is destroyed after it and the directory object outlives
    // whatever the loader holds of the file.
    tolva_test::TempDir dir;
    const auto path = dir.path() / "ringtone.tiv";
    const auto bytes = container(detectorDocument().dump());
    // The stream is a temporary that closes at the end of this statement, so the whole container
    // is flushed before the loader opens it. Binary mode keeps newline bytes from being
    // translated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    RingtoneConfigLoader loader(path.wstring());
    loader.read();
    EXPECT_EQ(loader.getConfigs().first.step, 32);
    EXPECT_EQ(loader.getConfigs().second->engineType, InferEngineType::ONNX);
}

// Typed reads of single keys: what each kind of key takes and refuses.
TEST(RingtoneConfigLoader, ConvertsValuesLikeTheFieldTypes) {
    // One row: edit changes a fresh valid document, and check inspects the configuration read back
    // from it.
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::function<void(const TOLVA::Audio::RingtoneDetection::RingtoneConfiguration&)> check;
    };
    // Fractions are cut toward zero for integer fields: 2.9 gives 2, and -1.7 gives -1 where
    // rounding down would give -2. Booleans count as 1 or 0 in these number fields, also inside a
    // weight list.
    const std::vector<Case> accepted = {
        {"vorbis window", [](json& d) { d["windowFuncName"] = 3; }, [](const auto& c) { EXPECT_EQ(c.windowFuncName, 3); }},
        {"fraction truncated", [](json& d) { d["step"] = 2.9; }, [](const auto& c) { EXPECT_EQ(c.step, 2); }},
        {"negative fraction", [](json& d) { d["compressRate"] = -1.7; }, [](const auto& c) { EXPECT_EQ(c.compressRate, -1); }},
        {"boolean into float", [](json& d) { d["skipFrame"]["threshold"] = true; },
         [](const auto& c) { EXPECT_EQ(c.skipFrame.threshold, 1.0f); }},
        {"boolean into int", [](json& d) { d["frameCount"] = false; }, [](const auto& c) { EXPECT_EQ(c.frameCount, 0); }},
        {"boolean weights", [](json& d) { d["normalizationParams"]["weight_SD"] = {true, 3}; },
         [](const auto& c) { EXPECT_EQ(c.normalizationParams.weight_SD, (std::vector<float>{1.0f, 3.0f})); }},
        {"unknown keys ignored", [](json& d) { d["extra"] = {{"x", 1}}; }, [](const auto& c) { EXPECT_EQ(c.step, 32); }},
    };
    for (const Case& k : accepted) {
        SCOPED_TRACE(k.name);
        // A new document for every row, so that one edit cannot leak into the next case.
        json d = detectorDocument();
        k.edit(d);
        auto loader = loaderFor(container(d.dump()));
        // A throw here ends the whole test, including the refused cases below, because there would
        // be no configuration to check.
        ASSERT_NO_THROW(loader.read());
        k.check(loader.getConfigs().first);
    }

    // Stricter keys and limits. The window name and the band limits refuse booleans, unlike
    // frameCount above, and text is not converted to numbers. Values must fit the field instead of
    // wrapping: 3000000000 is above the int32 maximum of 2147483647, 1e30 is above the uint64
    // maximum of about 1.8e19, -33 has no unsigned form, and 1e300 is above the float maximum of
    // about 3.4e38.
    const std::vector<std::pair<const char*, std::function<void(json&)>>> refused = {
        {"window name as text", [](json& d) { d["windowFuncName"] = "3"; }},
        {"window name as boolean", [](json& d) { d["windowFuncName"] = true; }},
        {"band start as boolean", [](json& d) { d["rescaleRange"]["filterRangeStart"] = false; }},
        {"band end as text", [](json& d) { d["rescaleRange"]["filterRangeEnd"] = "33"; }},
        {"flag as number", [](json& d) { d["skipFrame"]["skip"] = 1; }},
        {"step as text", [](json& d) { d["step"] = "32"; }},
        {"weights not an array", [](json& d) { d["normalizationParams"]["weight_MU"] = 0.5; }},
        {"weight element text", [](json& d) { d["normalizationParams"]["weight_MU"] = {"a"}; }},
        {"group not an object", [](json& d) { d["skipFrame"] = json::array({30000.0, false}); }},
        {"no energy cut", [](json& d) { d.erase("energyThresholdCut"); }},
        {"no coefficient number", [](json& d) { d["rescaleRange"].erase("coefficientNumber"); }},
        {"no frame count", [](json& d) { d.erase("frameCount"); }},
        {"fraction beyond int32", [](json& d) { d["step"] = 1e20; }},
        {"fraction beyond uint64", [](json& d) { d["rescaleRange"]["filterRangeEnd"] = 1e30; }},
        {"negative fraction into uint64", [](json& d) { d["rescaleRange"]["filterRangeStart"] = -1.5; }},
        {"integer beyond int32", [](json& d) { d["frameCount"] = 3000000000LL; }},
        {"negative band end", [](json& d) { d["rescaleRange"]["filterRangeEnd"] = -33; }},
        {"number beyond float", [](json& d) { d["rescaleRange"]["en"] = 1e300; }},
    };
    for (const auto& [name, edit] : refused) {
        SCOPED_TRACE(name);
        json d = detectorDocument();
        edit(d);
        // rfind with position 0 can match only at the start, so a result of 0 means "starts with
        // the prefix". The rest of the message is left open.
        EXPECT_EQ(readFailure(container(d.dump())).rfind(kFpPrefix, 0), 0u);
    }
}

TEST(RingtoneConfigLoader, ParsesTheDocumentStrictly) {
    const std::string text = detectorDocument().dump();
    // A second value after a complete document is an error, not ignored text; the same goes for
    // comments in the next check.
    EXPECT_EQ(readFailure(container(text + " {}")).rfind(kFpPrefix + "[json.exception.parse_error", 0), 0u);
    EXPECT_EQ(readFailure(container("/* note */ " + text)).rfind(kFpPrefix + "[json.exception.parse_error", 0), 0u);
    // Trailing white space is allowed.
    auto loader = loaderFor(container(text + " \n\t"));
    EXPECT_NO_THROW(loader.read());
}

TEST(RingtoneConfigLoader, WrapsContainerLookupFailures) {
    json noEntry = mainConfig();
    // The loader searches by the fixed name "fpConfig". The expected text repeats the lookup's
    // name because the message holds both the outer failure and its cause.
    noEntry["frameProcessorConfig"]["files"][0]["name"] = "other";
    EXPECT_EQ(readFailure(container(detectorDocument().dump(), noEntry)),
              kFpPrefix + "TivConfigReader::getFpFileConfigByName: Failed to get config by name: "
                          "TivConfigReader::getFpFileConfigByName: No config with name: fpConfig");

    json missingFile = mainConfig();
    // Here the entry is found by name but its uid matches no packed file, so the failure comes
    // from the blob lookup instead of the config lookup.
    missingFile["frameProcessorConfig"]["files"][0]["fileUid"] = "absent";
    EXPECT_EQ(readFailure(container(detectorDocument().dump(), missingFile)),
              kFpPrefix + "TivBlobLoader::getFileContent: File not found");

    json noInfer = mainConfig();
    // The detector document is still valid, so the first stage passes and the message carries the
    // inference prefix.
    noInfer["inferConfigs"][0]["name"] = "inferConfigNc";
    EXPECT_EQ(readFailure(container(detectorDocument().dump(), noInfer)),
              kInferPrefix + "TivConfigReader::getInferenceConfigByName: Failed to get config by name: "
                             "TivConfigReader::getInferenceConfigByName: No config with name: inferConfig");

    json noModel = mainConfig();
    // One level deeper: the inference config is found, but none of its files is called
    // "ringtoneModel".
    noModel["inferConfigs"][0]["files"][0]["name"] = "nativeModelNc";
    EXPECT_EQ(readFailure(container(detectorDocument().dump(), noModel)),
              kInferPrefix + "TivConfigReader::getInferenceFileConfigByName: Failed to get config by name: "
                             "TivConfigReader::getInferenceFileConfigByName: No config with name: ringtoneModel");
}

TEST(RingtoneConfigLoader, WrapsUnknownEngineAndDevice) {
    EXPECT_EQ(readFailure(container(detectorDocument().dump(), mainConfig("TENSOR"))),
              kInferPrefix + "Unknown engine type: TENSOR");
    json device = mainConfig();
    device["inferConfigs"][0]["deviceToRun"] = "NPU";
    EXPECT_EQ(readFailure(container(detectorDocument().dump(), device)), kInferPrefix + "Unknown infer device: NPU");
    json typed = mainConfig();
    // Engines are given as text, so a number is a JSON type error and not an index into the engine
    // types.
    typed["inferConfigs"][0]["engType"] = 2;
    EXPECT_EQ(readFailure(container(detectorDocument().dump(), typed)).rfind(kInferPrefix + "[json.exception.type_error", 0),
              0u);
}

TEST(RingtoneConfigLoader, ContainerErrorsPassUnchanged) {
    const std::vector<uint8_t> junk(10, 0x41);
    // No read() is needed: ten bytes that form no container already fail in the constructor.
    EXPECT_THROW(loaderFor(junk), QimFileReadFailureException);
    try {
        RingtoneConfigLoader(std::wstring(L"/nonexistent/ringtone.tiv"));
        ADD_FAILURE() << "opened";
    } catch (const QimFileReadFailureException& e) {
        // Neither stage prefix may appear, since both begin with the loader's own name.
        EXPECT_EQ(std::string(e.what()).find("RingtoneConfigLoader"), std::string::npos);
    }
}
