/*
 * Builds model containers in memory from JSON documents, runs NcConfigLoader on them, and compares
 * the resulting settings, network configurations or exact error texts with expectations. The
 * fixtures give a valid frame processor document and a valid main configuration; a test edits a
 * copy, and containerWith packs both together with small dummy network files. Two paths lead from
 * there: readDoc runs readFpConfig alone and yields the noise cancellation settings, while
 * readNetworks runs the full read and yields the inference configurations. Failures on the first
 * path surface as QimInvalidParameterException and on the second as QimFileReadFailureException,
 * each under its own message prefix. The classifier flags in the document decide which inference
 * configurations the loader looks up, so the two inputs must be changed in step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/frame_processors/nc/NcConfigLoader.h"
#include "common/QimException.h"
#include "support/TempDir.h"
#include "tivbuild/ContainerWriter.h"

namespace NC = TOLVA::Audio::NoiseCancellation;
using json = nlohmann::json;
using NC::NcConfigLoader;
using TOLVA::INFER::ExecutableNetworkConfiguration;
using TOLVA::INFER::InferDevice;
using TOLVA::INFER::InferEngineType;
using TOLVA::COMMON::QimFileReadFailureException;
using TOLVA::COMMON::QimInvalidParameterException;

namespace {

// The tests compare whole messages, so a rewording in the loader has to be repeated here. The text
// after the prefix is either the loader's own or the what() of the exception raised below it, such
// as a JSON library error.
const std::string kFpPrefix = "NcConfigLoader::readFpConfig: Error reading frame processor config: ";

// Shifting most values by `base` lets two blocks in one document be told apart: base 1 gives step
// 161 and base 2 gives step 162, so a loader that mixed up the CSD and VAD blocks would fail the
// comparison. The fractions are multiples of 0.25 and convert to float exactly.
json classifierDoc(int base) {
    return {
        {"energyThresholdCut", {{"enable", true}, {"cutRefEn", base + 0.5}}},
        {"rescaleRange",
         {{"rescale", true},
          {"filterRangeStart", base + 1},
          {"filterRangeEnd", base + 2},
          {"coefficientNumber", base + 3},
          {"en", base + 4.25},
          {"ampl", base + 5.5}}},
        {"normalizationParams", {{"weight_MU", {base + 0.25, 1}}, {"weight_SD", {2.5}}}},
        {"workingSampleRate", 16000 + base},
        {"workingFrameDuration", 20},
        {"step", 160 + base},
        {"compressRate", 2},
        {"lpsEps", 1e-6},
        {"frameCount", 7 + base},
    };
}

// Holds every required key but no classifier flag or block, so tests add those themselves.
// Integers stand in some float fields (threshold 30000, halfLifeInSec 3) to show that both number
// forms are accepted. The one extra key, someFutureKey, must be ignored, and the key-path tests
// exclude it by name.
json validDoc() {
    return {
        {"volumeUp", {{"apply", true}, {"perc", 12.5}}},
        {"skipFrame", {{"skip", true}, {"threshold", 30000}}},
        {"backgroundSpeakerFix",
         {{"cutStartDB", -10.5},
          {"cutEndDB", -30},
          {"runFrameCount", 50.5},
          {"runMinLen", 3},
          {"utteranceLen", 1.5},
          {"varWindMode", true}}},
        {"clipFix", {{"apply", true}, {"point", 0.95}}},
        {"pnc", {{"freezeLowEnThr", 0.1}, {"freezeHighEnThr", 0.2}, {"halfLifeInSec", 3}}},
        {"energyThresholdCut", {{"enable", true}, {"cutRefEn", 0.001}}},
        {"rescaleRange",
         {{"rescale", false},
          {"filterRangeStart", 2},
          {"filterRangeEnd", 258},
          {"coefficientNumber", 257},
          {"en", 1e-5},
          {"ampl", 0.75}}},
        {"normalizationParams", {{"weight_MU", {1.5, -2, 3.25}}, {"weight_SD", {0.5, 4, 1e3}}}},
        {"workingSampleRate", 48000},
        {"workingFrameDuration", 20},
        {"step", 480},
        {"compressRate", 3},
        {"lpsEps", 1e-10},
        {"frameCount", 2},
        {"smoothRmModify", true},
        {"highFreqSmooth", true},
        {"smoothCoef", 0.6},
        {"enableRmThreshold", true},
        {"rmThreshold", 0.05},
        {"someFutureKey", "ignored"},
    };
}

// The uids tie this to the container: fp-1 is the name under which containerWith stores the
// document, and nc-1 is one of kNetworkFiles. It describes the NC network only, so a document that
// enables a classifier needs fullMainConfig for a complete read.
json mainConfig() {
    return {
        {"frameProcessorConfig",
         {{"processorType", "nc"}, {"isDeepFilterNet", false}, {"files", {{{"name", "fpConfig"}, {"fileUid", "fp-1"}}}}}},
        {"inferConfigs",
         {{{"name", "inferConfigNc"},
           {"engType", "NATIVE"},
           {"deviceToRun", "CPU"},
           {"files", {{{"name", "nativeModelNc"}, {"fileUid", "nc-1"}}}}}}},
    };
}

// Network files of the container: the NC model, a VAD and a CSD model.
const std::vector<tolva_tools::ContainerFile> kNetworkFiles = {
    {"nc-1", {1, 2, 3, 4}}, {"vad-1", {5, 6}}, {"csd-1", {7, 8, 9}}};

// The document goes in as raw text rather than as JSON, so that malformed input reaches the loader
// unchanged. The network files are added whether or not `main` refers to them.
std::vector<uint8_t> containerWith(const std::string& fpText, const json& main = mainConfig()) {
    tolva_tools::ContainerSpec spec;
    spec.configText = main.dump();
    spec.files.push_back({"fp-1", std::vector<uint8_t>(fpText.begin(), fpText.end())});
    spec.files.insert(spec.files.end(), kNetworkFiles.begin(), kNetworkFiles.end());
    return tolva_tools::buildContainer(spec, std::nullopt);
}

// Stops after readFpConfig, so the inference entries of `main` play no part in these tests. The
// settings are returned by value because the loader and the bytes it was given end with this
// function.
NC::NCConfiguration readDoc(const std::string& fpText, const json& main = mainConfig()) {
    const auto bytes = containerWith(fpText, main);
    NcConfigLoader loader(bytes.data(), bytes.size());
    loader.readFpConfig();
    return loader.getNcConfig();
}

// The message of the QimInvalidParameterException that reading throws.
std::string fpFailure(const std::string& fpText, const json& main = mainConfig()) {
    // Only the expected exception type yields a message. Another exception or a successful read
    // records a test failure and returns an empty string, so the caller's comparison, which
    // expects at least the prefix, fails as well.
    try {
        readDoc(fpText, main);
    } catch (const QimInvalidParameterException& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "document accepted: " << fpText;
    return {};
}

// For edited documents. A std::string argument still selects the overload above, which matters
// because it would also convert to a JSON string and then be dumped with quotes around it.
std::string fpFailure(const json& doc) { return fpFailure(doc.dump()); }

// `base` must be the value given to classifierDoc. The expected values repeat its arithmetic in
// double and then narrow to float, which matches exactly because the sums have short binary
// fractions.
void expectClassifier(const NC::ClassifierConfig& c, int base) {
    EXPECT_TRUE(c.energyThresholdCut.enable);
    EXPECT_EQ(c.energyThresholdCut.cutRefEn, static_cast<float>(base + 0.5));
    EXPECT_TRUE(c.rescaleRange.rescale);
    EXPECT_EQ(c.rescaleRange.filterRangeStart, static_cast<uint64_t>(base + 1));
    EXPECT_EQ(c.rescaleRange.filterRangeEnd, static_cast<uint64_t>(base + 2));
    EXPECT_EQ(c.rescaleRange.coefficientNumber, base + 3);
    EXPECT_EQ(c.rescaleRange.en, static_cast<float>(base + 4.25));
    EXPECT_EQ(c.rescaleRange.ampl, static_cast<float>(base + 5.5));
    EXPECT_EQ(c.normalizationParams.weight_MU, (std::vector<float>{static_cast<float>(base + 0.25), 1.0f}));
    EXPECT_EQ(c.normalizationParams.weight_SD, (std::vector<float>{2.5f}));
    EXPECT_EQ(c.workingSampleRate, 16000 + base);
    EXPECT_EQ(c.workingFrameDuration, 20);
    EXPECT_EQ(c.step, 160 + base);
    EXPECT_EQ(c.compressRate, 2);
    EXPECT_EQ(c.lpsEps, 1e-6f);
    EXPECT_EQ(c.frameCount, 7 + base);
}

// Every required key path of the document, in reading order.
std::vector<std::vector<std::string>> requiredPaths(const json& doc, const std::vector<std::string>& skip) {
    // Goes two levels deep, which covers the groups of validDoc and classifierDoc. A group
    // contributes its own path and one for each inner key: volumeUp gives {volumeUp}, {volumeUp,
    // apply} and {volumeUp, perc}. For a document with classifier blocks, the leaves of their
    // nested groups are a third level and are not listed.
    std::vector<std::vector<std::string>> out;
    for (const auto& [key, value] : doc.items()) {
        if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
        out.push_back({key});
        if (value.is_object()) {
            for (const auto& [inner, unused] : value.items()) out.push_back({key, inner});
        }
    }
    return out;
}

// Uses the checked at() at each level, so a mistyped path throws instead of quietly adding a new
// key as operator[] would. The reference points into `doc` and lets the caller read or overwrite
// the value in place.
json& at(json& doc, const std::vector<std::string>& path) {
    json* j = &doc;
    for (const auto& k : path) j = &j->at(k);
    return *j;
}

// Walks to the parent of the last key and removes that key there. The path needs at least one
// element; with exactly one the loop does not run and the key is removed from the document itself.
void erase(json& doc, const std::vector<std::string>& path) {
    json* parent = &doc;
    for (size_t i = 0; i + 1 < path.size(); ++i) parent = &parent->at(path[i]);
    parent->erase(path.back());
}

// Gives the names the JSON library uses in its type errors, so the expected message can be derived
// from the valid value. Strings and null would also come out as "object", so pass only values of
// the four named kinds.
std::string typeName(const json& v) {
    if (v.is_boolean()) return "boolean";
    if (v.is_number()) return "number";
    if (v.is_array()) return "array";
    return "object";
}

}  // namespace

// Floats are compared with EXPECT_EQ, without a tolerance: a value such as 0.6 is held as a double
// in JSON and has to arrive as exactly 0.6f.
TEST(NcConfigLoader, ReadsEveryFieldOfAValidDocument) {
    const auto c = readDoc(validDoc().dump(2));
    EXPECT_TRUE(c.volumeUp.apply);
    EXPECT_EQ(c.volumeUp.perc, 12.5f);
    EXPECT_TRUE(c.skipFrame.skip);
    EXPECT_EQ(c.skipFrame.threshold, 30000.0f);
    EXPECT_EQ(c.backgroundSpeakerFix.cutStartDB, -10.5f);
    EXPECT_EQ(c.backgroundSpeakerFix.cutEndDB, -30.0f);
    EXPECT_EQ(c.backgroundSpeakerFix.runFrameCount, 50.5f);
    EXPECT_EQ(c.backgroundSpeakerFix.runMinLen, 3);
    EXPECT_EQ(c.backgroundSpeakerFix.utteranceLen, 1.5f);
    EXPECT_TRUE(c.backgroundSpeakerFix.varWindMode);
    EXPECT_TRUE(c.clipFix.apply);
    EXPECT_EQ(c.clipFix.point, 0.95f);
    EXPECT_EQ(c.pnc.freezeLowEnThr, 0.1f);
    EXPECT_EQ(c.pnc.freezeHighEnThr, 0.2f);
    EXPECT_EQ(c.pnc.halfLifeInSec, 3.0f);
    EXPECT_TRUE(c.energyThresholdCut.enable);
    EXPECT_EQ(c.energyThresholdCut.cutRefEn, 0.001f);
    EXPECT_FALSE(c.rescaleRange.rescale);
    EXPECT_EQ(c.rescaleRange.filterRangeStart, 2u);
    EXPECT_EQ(c.rescaleRange.filterRangeEnd, 258u);
    EXPECT_EQ(c.rescaleRange.coefficientNumber, 257);
    EXPECT_EQ(c.rescaleRange.en, 1e-5f);
    EXPECT_EQ(c.rescaleRange.ampl, 0.75f);
    EXPECT_EQ(c.normalizationParams.weight_MU, (std::vector<float>{1.5f, -2.0f, 3.25f}));
    EXPECT_EQ(c.normalizationParams.weight_SD, (std::vector<float>{0.5f, 4.0f, 1000.0f}));
    EXPECT_EQ(c.workingSampleRate, 48000);
    EXPECT_EQ(c.workingFrameDuration, 20);
    EXPECT_EQ(c.step, 480);
    EXPECT_EQ(c.compressRate, 3);
    EXPECT_EQ(c.lpsEps, 1e-10f);
    EXPECT_EQ(c.frameCount, 2);
    EXPECT_TRUE(c.smoothRmModify);
    EXPECT_TRUE(c.highFreqSmooth);
    EXPECT_EQ(c.smoothCoef, 0.6f);
    EXPECT_TRUE(c.enableRmThreshold);
    EXPECT_EQ(c.rmThreshold, 0.05f);
    // No classifier flags: no classifier block read, defaults kept.
    EXPECT_FALSE(c.csdEnabled);
    EXPECT_FALSE(c.vadEnabled);
    EXPECT_EQ(c.csdRmPower, 2.0f);
    EXPECT_EQ(c.csdConfig.workingSampleRate, 0);
    EXPECT_TRUE(c.vadConfig.normalizationParams.weight_MU.empty());
}

TEST(NcConfigLoader, ReadsClassifierBlocksOnlyWhenEnabled) {
    json doc = validDoc();
    doc["csdEnabled"] = true;
    doc["csdConfig"] = classifierDoc(1);
    doc["vadEnabled"] = true;
    doc["vadConfig"] = classifierDoc(2);
    doc["vadConfig"]["rmPower"] = 7;  // ignored for the VAD block
    auto c = readDoc(doc.dump());
    EXPECT_TRUE(c.csdEnabled);
    EXPECT_TRUE(c.vadEnabled);
    expectClassifier(c.csdConfig, 1);
    expectClassifier(c.vadConfig, 2);
    // The block is read but has no rmPower, so the default of 2 stands: the key is optional even
    // when CSD is enabled.
    EXPECT_EQ(c.csdRmPower, 2.0f);

    doc["csdConfig"]["rmPower"] = 1.5;
    EXPECT_EQ(readDoc(doc.dump()).csdRmPower, 1.5f);

    // Disabled classifiers: their blocks are not looked at, even when malformed.
    doc["csdEnabled"] = false;
    doc["vadEnabled"] = false;
    // Reading this number as a block would raise a type error, and the erased vadConfig a missing
    // key error, so a successful read shows that the flags are checked first.
    doc["csdConfig"] = 5;
    doc.erase("vadConfig");
    c = readDoc(doc.dump());
    EXPECT_FALSE(c.csdEnabled);
    // The 1.5 set above is still gone here because readDoc creates a new loader for each document
    // and nothing carries over.
    EXPECT_EQ(c.csdRmPower, 2.0f);
    EXPECT_EQ(c.vadConfig.step, 0);
}

// Removes one key at a time from an otherwise valid document, so the message must name that key
// whatever the reading order. Both classifiers are enabled, since otherwise their blocks would not
// be required.
TEST(NcConfigLoader, EachMissingKeyFailsWithItsName) {
    json base = validDoc();
    base["csdEnabled"] = true;
    base["csdConfig"] = classifierDoc(1);
    base["vadEnabled"] = true;
    base["vadConfig"] = classifierDoc(2);
    std::vector<std::vector<std::string>> paths = requiredPaths(validDoc(), {"someFutureKey"});
    // The block key is put in front of each classifier path, giving up to three levels, for
    // example {csdConfig, rescaleRange, en}. The block itself is also added, as it is required
    // once its flag is set.
    for (const char* block : {"csdConfig", "vadConfig"}) {
        paths.push_back({block});
        for (const auto& p : requiredPaths(classifierDoc(0), {})) {
            std::vector<std::string> full = {block};
            full.insert(full.end(), p.begin(), p.end());
            paths.push_back(full);
        }
    }
    // The main document has 19 top-level keys and 25 inside its groups, 44 together. Each
    // classifier block has 9 keys, 10 inside its groups and the block key itself, 20 together.
    // Adding a field to the fixtures means updating these numbers, which guard against a path list
    // that silently shrinks.
    ASSERT_EQ(paths.size(), 44u + 2u * 20u);
    for (const auto& path : paths) {
        json doc = base;
        erase(doc, path);
        EXPECT_EQ(fpFailure(doc), kFpPrefix + "[json.exception.out_of_range.403] key '" + path.back() + "' not found")
            << path.back();
    }
}

// Replaces one leaf at a time with a string and derives the expected type from the value that was
// there. Leaves of nested classifier groups and whole groups are handled in the later loops,
// because requiredPaths stops at two levels.
TEST(NcConfigLoader, EachIllTypedKeyFailsWithTheExpectedType) {
    json base = validDoc();
    base["csdEnabled"] = true;
    base["csdConfig"] = classifierDoc(1);
    base["vadEnabled"] = true;
    base["vadConfig"] = classifierDoc(2);
    // rmPower is optional and missing from classifierDoc, so it is added here to have its type
    // checked with the others.
    base["csdConfig"]["rmPower"] = 3;
    int checked = 0;
    for (const auto& path : requiredPaths(base, {"someFutureKey"})) {
        json& value = at(base, path);
        if (value.is_object()) continue;  // groups: below
        json doc = base;
        at(doc, path) = "text";
        EXPECT_EQ(fpFailure(doc),
                  kFpPrefix + "[json.exception.type_error.302] type must be " + typeName(value) + ", but is string")
            << path.back();
        ++checked;
    }
    // Nested leaves of the classifier blocks and groups that are not objects.
    for (const char* block : {"csdConfig", "vadConfig"}) {
        for (const auto& p : requiredPaths(classifierDoc(0), {})) {
            // Paths of length 1 in a block were covered by the first loop as {block, key}; only
            // the leaves inside groups remain.
            if (p.size() != 2) continue;
            json doc = base;
            at(doc, {block, p[0], p[1]}) = nullptr;
            // rfind with start position 0 can match only at the beginning, so a result of 0 means
            // "starts with". The expected type is left open here because it differs between the
            // leaves.
            EXPECT_EQ(fpFailure(doc).rfind(kFpPrefix + "[json.exception.type_error.302] type must be ", 0), 0u);
            ++checked;
        }
    }
    for (const char* group : {"volumeUp", "skipFrame", "backgroundSpeakerFix", "clipFix", "pnc", "energyThresholdCut",
                              "rescaleRange", "normalizationParams"}) {
        json doc = base;
        // A group that is not an object fails at the lookup of its first inner key, hence the
        // error about at() rather than one about a required type.
        doc[group] = 5;
        EXPECT_EQ(fpFailure(doc), kFpPrefix + "[json.exception.type_error.304] cannot use at() with number") << group;
        doc[group] = json::array({1, 2});
        EXPECT_EQ(fpFailure(doc), kFpPrefix + "[json.exception.type_error.304] cannot use at() with array") << group;
    }
    // Guards against loops that skip everything and pass without having tested a key.
    EXPECT_GT(checked, 40);

    // Optional keys are typed too when present.
    json doc = validDoc();
    doc["csdEnabled"] = "true";
    EXPECT_EQ(fpFailure(doc), kFpPrefix + "[json.exception.type_error.302] type must be boolean, but is string");
    doc = validDoc();
    doc["vadEnabled"] = 1;
    EXPECT_EQ(fpFailure(doc), kFpPrefix + "[json.exception.type_error.302] type must be boolean, but is number");
    doc = validDoc();
    // The array itself is well formed and only its second element is wrong, so this shows that
    // elements are type-checked one by one.
    doc["normalizationParams"]["weight_SD"] = {1, "2"};
    EXPECT_EQ(fpFailure(doc), kFpPrefix + "[json.exception.type_error.302] type must be number, but is string");
    doc = validDoc();
    doc["volumeUp"]["apply"] = 1;  // no numbers for flags
    EXPECT_EQ(fpFailure(doc), kFpPrefix + "[json.exception.type_error.302] type must be boolean, but is number");
}

// Fractions are cut towards zero for integer fields: 16000.9 becomes 16000, -2.7 becomes -2 and
// 3.99 becomes 3. Values beyond the range of the target type are refused with the key path and the
// value instead of wrapping around.
TEST(NcConfigLoader, NumbersAreTruncatedOrRefusedWhenTheyDoNotFit) {
    json doc = validDoc();
    doc["workingSampleRate"] = 16000.9;
    doc["step"] = -2.7;
    doc["rescaleRange"]["filterRangeStart"] = 3.99;
    // The largest unsigned 64-bit value must survive exactly. A detour through double would round
    // it up to 2^64, which no longer fits the field.
    doc["rescaleRange"]["filterRangeEnd"] = 18446744073709551615u;
    doc["rescaleRange"]["coefficientNumber"] = 2147483647;
    doc["smoothCoef"] = 3;  // an integer into a float field
    // The library's typed reads take booleans as 1 and 0 for float and 32-bit fields.
    doc["lpsEps"] = true;
    doc["frameCount"] = false;
    auto c = readDoc(doc.dump());
    EXPECT_EQ(c.workingSampleRate, 16000);
    EXPECT_EQ(c.step, -2);
    EXPECT_EQ(c.rescaleRange.filterRangeStart, 3u);
    EXPECT_EQ(c.rescaleRange.filterRangeEnd, 18446744073709551615u);
    EXPECT_EQ(c.rescaleRange.coefficientNumber, 2147483647);
    EXPECT_EQ(c.smoothCoef, 3.0f);
    EXPECT_EQ(c.lpsEps, 1.0f);
    EXPECT_EQ(c.frameCount, 0);
    // ... but not for the unsigned 64-bit ones.
    json d64 = validDoc();
    d64["rescaleRange"]["filterRangeEnd"] = true;
    EXPECT_EQ(fpFailure(d64), kFpPrefix + "[json.exception.type_error.302] type must be number, but is boolean");

    struct Case {
        std::vector<std::string> path;
        json value;
        std::string text;
    };
    // Most cases sit near a limit: 2147483648 is one above the largest 32-bit integer,
    // -2147483649.5 is still below the smallest after truncation, 1.9e19 exceeds 2^64 - 1 (about
    // 1.84e19) and 1e39 exceeds the largest float (about 3.4e38). The path in the message joins
    // its keys with a slash, and for an array only the offending element is printed.
    const std::vector<Case> refused = {
        {{"workingSampleRate"}, 1e30, "value of 'workingSampleRate' out of range: 1e+30"},
        {{"frameCount"}, 2147483648u, "value of 'frameCount' out of range: 2147483648"},
        {{"step"}, -2147483649.5, "value of 'step' out of range: -2147483649.5"},
        {{"rescaleRange", "filterRangeStart"}, -1, "value of 'rescaleRange/filterRangeStart' out of range: -1"},
        {{"rescaleRange", "filterRangeEnd"}, 1.9e19, "value of 'rescaleRange/filterRangeEnd' out of range: 1.9e+19"},
        {{"lpsEps"}, 1e39, "value of 'lpsEps' out of range: 1e+39"},
        {{"normalizationParams", "weight_MU"}, {1, -1e300}, "value of 'normalizationParams/weight_MU' out of range: -1e+300"},
    };
    for (const auto& c : refused) {
        json d = validDoc();
        at(d, c.path) = c.value;
        EXPECT_EQ(fpFailure(d), kFpPrefix + c.text);
    }
    json d = validDoc();
    d["csdEnabled"] = true;
    d["csdConfig"] = classifierDoc(0);
    // In a classifier block the path starts with the block name, so the same field in the main
    // document and in the two blocks can be told apart. The value appears as the JSON library
    // prints a double, hence -3000000000.0.
    d["csdConfig"]["rescaleRange"]["coefficientNumber"] = -3e9;
    EXPECT_EQ(fpFailure(d), kFpPrefix + "value of 'csdConfig/rescaleRange/coefficientNumber' out of range: -3000000000.0");
}

TEST(NcConfigLoader, DocumentMustBeOneStrictJsonValue) {
    const std::string good = validDoc().dump();
    EXPECT_NO_THROW(readDoc("  \n" + good + " \t\n"));
    // Covers text after the value, a comment, a missing closing brace, an empty document and
    // unclosed nesting, which are all syntax errors. "[1, 2]" is valid JSON but not an object, so
    // it fails later, at the key lookup. Only the prefix is compared because the details differ.
    for (const std::string& text : {good + " {}", good + "x", "// note\n" + good, good.substr(0, good.size() - 1),
                                    std::string(), std::string("[1, 2]"), std::string(200, '[')}) {
        EXPECT_EQ(fpFailure(text).rfind(kFpPrefix, 0), 0u) << text.substr(0, 40);
    }
    EXPECT_EQ(fpFailure(good + " {}").rfind(kFpPrefix + "[json.exception.parse_error.101] parse error at line 1", 0), 0u);
}

// Follows the lookup chain from the main configuration to the document: the file entry is found by
// name, its uid is read as a string, and the container is searched for that uid. Each step fails
// with its own text, yet under the same prefix and exception type as an error inside the document.
TEST(NcConfigLoader, ContainerEntryFailuresCarryThePrefix) {
    // No "fpConfig" entry.
    json main = mainConfig();
    main["frameProcessorConfig"]["files"][0]["name"] = "other";
    EXPECT_EQ(fpFailure(validDoc().dump(), main),
              kFpPrefix +
                  "TivConfigReader::getFpFileConfigByName: Failed to get config by name: "
                  "TivConfigReader::getFpFileConfigByName: No config with name: fpConfig");
    // A uid the container does not hold.
    main = mainConfig();
    main["frameProcessorConfig"]["files"][0]["fileUid"] = "missing";
    EXPECT_EQ(fpFailure(validDoc().dump(), main), kFpPrefix + "TivBlobLoader::getFileContent: File not found");
    // A uid that is not a string.
    main["frameProcessorConfig"]["files"][0]["fileUid"] = 7;
    EXPECT_EQ(fpFailure(validDoc().dump(), main),
              kFpPrefix + "[json.exception.type_error.302] type must be string, but is number");
}

TEST(NcConfigLoader, OpensContainersFromFilesAndPropagatesReaderFailures) {
    tolva_test::TempDir dir;
    const auto bytes = containerWith(validDoc().dump());
    const auto path = dir.path() / "model.tiv";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    NcConfigLoader loader(path.wstring());
    // The full read also resolves the NC network. mainConfig is enough for that because validDoc
    // enables no classifier.
    loader.read();
    EXPECT_EQ(loader.getNcConfig().step, 480);

    const std::vector<uint8_t> broken(10, 0);
    try {
        // The constructor itself throws, before any read call, and the reader's message arrives
        // without a loader prefix. The absent file below fails at the same point with the same
        // exception type.
        NcConfigLoader bad(broken.data(), broken.size());
        FAIL() << "broken container accepted";
    } catch (const QimFileReadFailureException& e) {
        EXPECT_STREQ(e.what(), "TivBlobLoader::readHeader: Invalid blob size");
    }
    EXPECT_THROW(NcConfigLoader((dir.path() / "absent.tiv").wstring()), QimFileReadFailureException);
}

namespace {

const std::string kInferPrefix = "NcConfigLoader::readInferConfig: Error reading inference config: ";

// The file list opens with a decoy that points to the document's uid. A loader that took the first
// file instead of searching by name would deliver the document's bytes as the model, and
// expectNetwork would notice. The wanted file is therefore at index 1, which the failure cases
// rely on.
json inferConfig(const std::string& name, const std::string& fileName, const std::string& uid,
                 const std::string& engType = "NATIVE", const std::string& device = "CPU") {
    return {{"name", name},
            {"engType", engType},
            {"deviceToRun", device},
            {"files", {{{"name", "other"}, {"fileUid", "fp-1"}}, {{"name", fileName}, {"fileUid", uid}}}}};
}

// A main configuration with all three inference configurations.
json fullMainConfig() {
    json main = mainConfig();
    // Tests address these entries by index: 0 is NC, 1 is VAD and 2 is CSD. Each has a different
    // engine type and device, so settings taken from the wrong entry show up.
    main["inferConfigs"] = {inferConfig("inferConfigNc", "nativeModelNc", "nc-1", "ONNX", "GPU_CPU"),
                            inferConfig("inferConfigVad", "nativeModelVad", "vad-1", "NATIVE", "ALL"),
                            inferConfig("inferConfigCsd", "nativeModelCsd", "csd-1", "CORE_ML", "CPU")};
    return main;
}

// Sets each flag together with its block, since an enabled flag without a block already fails in
// readFpConfig. The bases match those used in the other tests, 1 for CSD and 2 for VAD.
json docWith(bool vad, bool csd) {
    json doc = validDoc();
    if (vad) {
        doc["vadEnabled"] = true;
        doc["vadConfig"] = classifierDoc(2);
    }
    if (csd) {
        doc["csdEnabled"] = true;
        doc["csdConfig"] = classifierDoc(1);
    }
    return doc;
}

struct Networks {
    // A null pointer means that the loader made no configuration for that network. The order
    // matters, because readNetworks fills the struct by position.
    std::shared_ptr<ExecutableNetworkConfiguration> nc, vad, csd;
};

// The container bytes and the loader are destroyed on return while the configurations live on, so
// their model blobs must not depend on either.
Networks readNetworks(const json& doc, const json& main) {
    const auto bytes = containerWith(doc.dump(), main);
    NcConfigLoader loader(bytes.data(), bytes.size());
    loader.read();
    return {loader.getNcInferConfig(), loader.getVadInferConfig(), loader.getCsdInferConfig()};
}

// Counterpart of fpFailure for the full read. The expected exception type differs, so a document
// error, which throws QimInvalidParameterException, is reported as a test failure here rather than
// taken for an inference error.
std::string inferFailure(const json& doc, const json& main) {
    try {
        readNetworks(doc, main);
    } catch (const QimFileReadFailureException& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other exception: " << e.what();
        return {};
    }
    ADD_FAILURE() << "configuration accepted";
    return {};
}

void expectNetwork(const std::shared_ptr<ExecutableNetworkConfiguration>& c, InferEngineType type, InferDevice device,
                   const std::string& uid, const std::vector<uint8_t>& blob, int32_t threads) {
    // ASSERT_TRUE leaves only this helper, which is enough to keep the lines below from
    // dereferencing a null pointer; the calling test continues.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->engineType, type);
    EXPECT_EQ(c->device, device);
    EXPECT_EQ(c->fileUid, uid);
    ASSERT_TRUE(c->modelBlob);
    EXPECT_EQ(*c->modelBlob, blob);
    EXPECT_EQ(c->threadCount, threads);
    EXPECT_FALSE(c->modelHandle);
}

}  // namespace

// Pins the state between construction and reading: the NC configuration exists with defaults and a
// thread count of 0, whereas a read without a configured count sets 1. The classifier pointers are
// null.
TEST(NcConfigLoader, BeforeReadingOnlyTheNcNetworkConfigurationExists) {
    const auto bytes = containerWith(validDoc().dump());
    NcConfigLoader loader(bytes.data(), bytes.size());
    const auto nc = loader.getNcInferConfig();
    ASSERT_TRUE(nc);
    EXPECT_EQ(nc->engineType, InferEngineType::NATIVE);
    EXPECT_EQ(nc->device, InferDevice::CPU);
    EXPECT_TRUE(nc->fileUid.empty());
    EXPECT_FALSE(nc->modelBlob);
    EXPECT_EQ(nc->threadCount, 0);
    EXPECT_FALSE(loader.getVadInferConfig());
    EXPECT_FALSE(loader.getCsdInferConfig());
}

TEST(NcConfigLoader, ReadsTheNetworksTheFlagsAskFor) {
    const json main = fullMainConfig();
    // No classifier: the NC network only; its bytes outlive the loader.
    auto n = readNetworks(docWith(false, false), main);
    expectNetwork(n.nc, InferEngineType::ONNX, InferDevice::GPU_CPU, "nc-1", {1, 2, 3, 4}, 1);
    EXPECT_FALSE(n.vad);
    EXPECT_FALSE(n.csd);

    n = readNetworks(docWith(false, true), main);
    expectNetwork(n.csd, InferEngineType::CORE_ML, InferDevice::CPU, "csd-1", {7, 8, 9}, 1);
    EXPECT_FALSE(n.vad);

    // Both flags: the VAD network wins and the CSD one stays empty.
    n = readNetworks(docWith(true, true), main);
    expectNetwork(n.vad, InferEngineType::NATIVE, InferDevice::ALL, "vad-1", {5, 6}, 1);
    // The settings still say that CSD is enabled, but there is no network for it. The MainCleaner
    // test BothClassifiersCannotBeBuilt shows the consequence: constructing the cleaner with both
    // flags and no CSD configuration throws.
    EXPECT_FALSE(n.csd);
}

// The count in the NC entry is applied to the classifier networks too. Without one there it is 1
// for both, even though the VAD entry asks for 9.
TEST(NcConfigLoader, ThreadCountComesFromTheNcConfigurationOnly) {
    json main = fullMainConfig();
    main["inferConfigs"][1]["threadCount"] = 9;  // VAD's own count has no effect
    auto n = readNetworks(docWith(true, false), main);
    EXPECT_EQ(n.nc->threadCount, 1);
    EXPECT_EQ(n.vad->threadCount, 1);

    main["inferConfigs"][0]["threadCount"] = 4;
    n = readNetworks(docWith(true, false), main);
    EXPECT_EQ(n.nc->threadCount, 4);
    EXPECT_EQ(n.vad->threadCount, 4);
    // A fractional count is truncated like the integer fields of the document, so 2.9 gives 2.
    main["inferConfigs"][0]["threadCount"] = 2.9;
    EXPECT_EQ(readNetworks(docWith(false, true), main).csd->threadCount, 2);
}

TEST(NcConfigLoader, InferenceConfigurationFailuresCarryThePrefix) {
    // `change` damages a fresh copy of the main configuration, and the two flags choose which
    // classifier the document enables. A case that damages the VAD or CSD entry has to set the
    // matching flag, as otherwise the entry is not read and no error occurs.
    struct Case {
        std::function<void(json&)> change;
        bool vad, csd;
        std::string text;
    };
    const std::string byName = "Failed to get config by name: ";
    // The texts show that engine and device names are case-sensitive ("cpu" and "native" are
    // refused). A failed name lookup carries the reader's function name twice, because the reader
    // wraps its own inner error.
    const std::vector<Case> cases = {
        {[](json& m) { m["inferConfigs"][0]["engType"] = "TPU"; }, false, false, "Unknown engine type: TPU"},
        {[](json& m) { m["inferConfigs"][0]["deviceToRun"] = "cpu"; }, false, false, "Unknown infer device: cpu"},
        {[](json& m) { m["inferConfigs"][2]["engType"] = "native"; }, false, true, "Unknown engine type: native"},
        {[](json& m) { m["inferConfigs"][0].erase("engType"); }, false, false,
         "[json.exception.out_of_range.403] key 'engType' not found"},
        {[](json& m) { m["inferConfigs"][1].erase("deviceToRun"); }, true, false,
         "[json.exception.out_of_range.403] key 'deviceToRun' not found"},
        {[](json& m) { m["inferConfigs"][0]["engType"] = 2; }, false, false,
         "[json.exception.type_error.302] type must be string, but is number"},
        {[](json& m) { m["inferConfigs"][0]["threadCount"] = "4"; }, false, false,
         "[json.exception.type_error.302] type must be number, but is string"},
        {[](json& m) { m["inferConfigs"][0]["threadCount"] = 1e10; }, false, false,
         "value of 'threadCount' out of range: 10000000000.0"},
        {[](json& m) { m["inferConfigs"][0]["name"] = "nc"; }, false, false,
         "TivConfigReader::getInferenceConfigByName: " + byName +
             "TivConfigReader::getInferenceConfigByName: No config with name: inferConfigNc"},
        {[](json& m) { m["inferConfigs"].erase(1); }, true, false,
         "TivConfigReader::getInferenceConfigByName: " + byName +
             "TivConfigReader::getInferenceConfigByName: No config with name: inferConfigVad"},
        {[](json& m) { m["inferConfigs"][2]["files"][1]["name"] = "model"; }, false, true,
         "TivConfigReader::getInferenceFileConfigByName: " + byName +
             "TivConfigReader::getInferenceFileConfigByName: No config with name: nativeModelCsd"},
        {[](json& m) { m["inferConfigs"][0]["files"][1]["fileUid"] = "gone"; }, false, false,
         "TivBlobLoader::getFileContent: File not found"},
        {[](json& m) { m["inferConfigs"][1]["files"][1]["fileUid"] = nullptr; }, true, false,
         "[json.exception.type_error.302] type must be string, but is null"},
    };
    for (const Case& c : cases) {
        json main = fullMainConfig();
        c.change(main);
        EXPECT_EQ(inferFailure(docWith(c.vad, c.csd), main), kInferPrefix + c.text);
    }
    // A classifier configuration that is never read may be broken or absent.
    json main = fullMainConfig();
    // This must come before the erase below: removing index 1 moves the CSD entry from index 2 to
    // index 1, and a later write through index 2 would append a new element instead of damaging
    // it.
    main["inferConfigs"][2]["engType"] = "TPU";
    main["inferConfigs"].erase(1);
    EXPECT_NO_THROW(readNetworks(docWith(false, false), main));
}
