/*
 * Copies a parsed JSON document into the configuration structure. A small reader pairs a JSON
 * object with its path, and the block readers descend from it by key, so the same functions serve
 * the top level and the nested classifier blocks. Values go straight into the caller's structure
 * as they are read, with no rollback when a later key throws. Classifier blocks depend on their
 * flags; nearly everything else is mandatory.
 */
#include "audio/frame_processors/nc/NcFpDocument.h"

#include <string>

#include "audio/frame_processors/nc/ConfigJsonReads.h"

namespace TOLVA::Audio::NoiseCancellation {

using nlohmann::json;

namespace {

// Reads of key inside obj, named by path in out-of-range errors.
struct Reader {
    // A reference, not a copy: the document has to outlive each reader made from it.
    const json& obj;
    // Either empty or ending in a slash, so a key can be appended directly.
    std::string path;

    // Descending from the root through csdConfig and rescaleRange gives the path
    // csdConfig/rescaleRange/, and a bad en below it is reported as csdConfig/rescaleRange/en. A
    // missing key throws from at().
    Reader group(const char* key) const { return {obj.at(key), path + key + "/"}; }
    bool boolean(const char* key) const { return ConfigJson::readBool(obj.at(key)); }
    template <typename T>
    T number(const char* key) const {
        return ConfigJson::readNumber<T>(obj.at(key), path + key);
    }
    std::vector<float> floats(const char* key) const {
        return ConfigJson::readNumberArray<float>(obj.at(key), path + key);
    }
};

void readEnergyThresholdCut(const Reader& r, EnergyThresholdCut& out) {
    const Reader g = r.group("energyThresholdCut");
    out.enable = g.boolean("enable");
    out.cutRefEn = g.number<float>("cutRefEn");
}

void readRescaleRange(const Reader& r, RescaleRange& out) {
    const Reader g = r.group("rescaleRange");
    out.rescale = g.boolean("rescale");
    // The end is exclusive: a start of 2 and an end of 5 select bins 2, 3 and 4.
    out.filterRangeStart = g.number<uint64_t>("filterRangeStart");
    out.filterRangeEnd = g.number<uint64_t>("filterRangeEnd");
    out.coefficientNumber = g.number<int32_t>("coefficientNumber");
    out.en = g.number<float>("en");
    out.ampl = g.number<float>("ampl");
}

void readNormalizationParams(const Reader& r, NormalizationParams& out) {
    const Reader g = r.group("normalizationParams");
    out.weight_MU = g.floats("weight_MU");
    out.weight_SD = g.floats("weight_SD");
}

// The framing keys shared by the cleaner and its classifiers, in reading order.
template <typename Target>
void readFraming(const Reader& r, Target& out) {
    // Target is matched by field names alone; NCConfiguration and ClassifierConfig share no base
    // type, so renaming one of these fields has to happen in both.
    out.workingSampleRate = r.number<int32_t>("workingSampleRate");
    out.workingFrameDuration = r.number<int32_t>("workingFrameDuration");
    out.step = r.number<int32_t>("step");
    out.compressRate = r.number<int32_t>("compressRate");
    out.lpsEps = r.number<float>("lpsEps");
    out.frameCount = r.number<int32_t>("frameCount");
}

void readClassifier(const Reader& r, ClassifierConfig& out) {
    readEnergyThresholdCut(r, out.energyThresholdCut);
    readRescaleRange(r, out.rescaleRange);
    readNormalizationParams(r, out.normalizationParams);
    readFraming(r, out);
}

// Only absence means false. A key that is present goes through the strict read, so an ill-typed
// flag throws instead of switching the feature off.
bool optionalFlag(const Reader& r, const char* key) { return r.obj.contains(key) ? r.boolean(key) : false; }

}  // namespace

void readNcFpDocument(const json& doc, NCConfiguration& config) {
    const Reader r{doc, ""};

    // The switch does not make its block optional: perc has to be present even when apply is
    // false. The same holds for skipFrame and clipFix.
    const Reader volumeUp = r.group("volumeUp");
    config.volumeUp.apply = volumeUp.boolean("apply");
    config.volumeUp.perc = volumeUp.number<float>("perc");

    const Reader skipFrame = r.group("skipFrame");
    config.skipFrame.skip = skipFrame.boolean("skip");
    config.skipFrame.threshold = skipFrame.number<float>("threshold");

    const Reader bsf = r.group("backgroundSpeakerFix");
    config.backgroundSpeakerFix.cutStartDB = bsf.number<float>("cutStartDB");
    config.backgroundSpeakerFix.cutEndDB = bsf.number<float>("cutEndDB");
    config.backgroundSpeakerFix.runFrameCount = bsf.number<float>("runFrameCount");
    config.backgroundSpeakerFix.runMinLen = bsf.number<int32_t>("runMinLen");
    config.backgroundSpeakerFix.utteranceLen = bsf.number<float>("utteranceLen");
    config.backgroundSpeakerFix.varWindMode = bsf.boolean("varWindMode");

    const Reader clipFix = r.group("clipFix");
    config.clipFix.apply = clipFix.boolean("apply");
    config.clipFix.point = clipFix.number<float>("point");

    const Reader pnc = r.group("pnc");
    config.pnc.freezeLowEnThr = pnc.number<float>("freezeLowEnThr");
    config.pnc.freezeHighEnThr = pnc.number<float>("freezeHighEnThr");
    config.pnc.halfLifeInSec = pnc.number<float>("halfLifeInSec");

    config.csdEnabled = optionalFlag(r, "csdEnabled");
    // With the flag off the block is never looked up, so it may be missing, and csdConfig keeps
    // whatever the caller's structure already held.
    if (config.csdEnabled) {
        const Reader csd = r.group("csdConfig");
        readClassifier(csd, config.csdConfig);
        // Optional, unlike the other keys of this block; without it csdRmPower keeps its value,
        // 2.0 in a fresh configuration.
        if (csd.obj.contains("rmPower")) {
            config.csdRmPower = csd.number<float>("rmPower");
        }
    }
    // Independent of the CSD flag: with both set, both blocks are read and must be complete,
    // although the loader then loads only the VAD network.
    config.vadEnabled = optionalFlag(r, "vadEnabled");
    if (config.vadEnabled) {
        readClassifier(r.group("vadConfig"), config.vadConfig);
    }

    // The cleaner's own settings sit at the top level under the same key names as in a classifier
    // block, so the root reader is passed to the same functions.
    readEnergyThresholdCut(r, config.energyThresholdCut);
    readRescaleRange(r, config.rescaleRange);
    readNormalizationParams(r, config.normalizationParams);
    readFraming(r, config);
    config.smoothRmModify = r.boolean("smoothRmModify");
    config.highFreqSmooth = r.boolean("highFreqSmooth");
    config.smoothCoef = r.number<float>("smoothCoef");
    config.enableRmThreshold = r.boolean("enableRmThreshold");
    // Required even when enableRmThreshold is false.
    config.rmThreshold = r.number<float>("rmThreshold");
}

}  // namespace TOLVA::Audio::NoiseCancellation
