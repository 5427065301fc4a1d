#include "demomodel/DemoModel.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "audio/ModelLimits.h"
#include "tivbuild/ContainerWriter.h"
#include "tivbuild/WeightWriter.h"

namespace tolva_tools::demo {

namespace {

using json = nlohmann::json;

constexpr int32_t kFrameMs = 20;
constexpr int32_t kCompressRate = 2;  // 40 single bins at 16 kHz, then pairs, then fours
constexpr float kLpsEps = 1e-3f;
// The normalisation centres each band on this per-bin level (sample standard deviation
// at 16-bit scale) and divides by kSpread; the network's bias moves the gate from here
// to the requested level.
constexpr float kReferenceLevel = 1000.0f;
constexpr float kSpread = 2.0f;

const char* const kFpUid = "demo-fp";

// The engine caches weights by file uid for the life of the process, so every
// distinct weight record gets a uid of its own: FNV-1a of its bytes.
std::string networkUid(const std::vector<uint8_t>& weights) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : weights) {
        h = (h ^ b) * 1099511628211ull;
    }
    static const char* const digits = "0123456789abcdef";
    std::string uid = "demo-nc-";
    for (int shift = 60; shift >= 0; shift -= 4) {
        uid += digits[(h >> shift) & 0xf];
    }
    return uid;
}

// The widths of the groups in which the cleaner sums the band's bins before the
// network, for a band whose length divides into the octaves: the lowest
// bins >> compressRate bins stay single, and each following octave up to the top is
// summed in groups twice as wide as the octave below it.
std::vector<int32_t> groupWidths(int32_t bins, int32_t compressRate) {
    const int32_t singles = bins >> compressRate;
    std::vector<int32_t> widths(static_cast<size_t>(singles), 1);
    for (int32_t octave = 1; octave <= compressRate; ++octave) {
        const int32_t width = 1 << octave;
        const int32_t octaveBins = singles << (octave - 1);
        widths.insert(widths.end(), static_cast<size_t>(octaveBins / width), width);
    }
    return widths;
}

// The expected log energy of a band of `width` bins of white noise with standard
// deviation `level`: the unscaled transform of a power-complementary window of N
// samples gives each bin level^2 * N / 2.
float bandLogEnergy(int32_t width, int32_t frameSamples, float level) {
    return std::log(static_cast<float>(width) * level * level * static_cast<float>(frameSamples) / 2.0f);
}

}  // namespace

DemoGeometry demoGeometry(const DemoModelOptions& options) {
    // 20 ms frames of an even length whose half divides into the compressed octaves,
    // at a rate a model may work at.
    if (options.workingRate < TOLVA::Audio::kMinModelWorkingRate ||
        options.workingRate > TOLVA::Audio::kMaxModelWorkingRate || options.workingRate % 800 != 0) {
        throw std::invalid_argument("the working rate must be a working rate that is a multiple of 800 Hz, not " +
                                    std::to_string(options.workingRate));
    }
    if (!(options.gateLevel > 0.0f) || !std::isfinite(options.gateLevel) || !(options.slope > 0.0f) ||
        !std::isfinite(options.slope)) {
        throw std::invalid_argument("the gate level and slope must be positive");
    }
    DemoGeometry g;
    g.frameSamples = options.workingRate * kFrameMs / 1000;
    g.step = g.frameSamples / 2;
    g.filterStart = 1;
    g.filterEnd = g.frameSamples / 2 + 1;
    g.compressRate = kCompressRate;
    g.bandWidths = groupWidths(g.filterEnd - g.filterStart, kCompressRate);
    return g;
}

json demoFrameProcessorDocument(const DemoModelOptions& options) {
    const DemoGeometry g = demoGeometry(options);
    std::vector<float> mu;
    for (int32_t width : g.bandWidths) {
        mu.push_back(bandLogEnergy(width, g.frameSamples, kReferenceLevel));
    }
    return {
        {"volumeUp", {{"apply", false}, {"perc", 0}}},
        {"skipFrame", {{"skip", false}, {"threshold", 0}}},
        {"backgroundSpeakerFix",
         {{"cutStartDB", -10},
          {"cutEndDB", -30},
          {"runFrameCount", 50},
          {"runMinLen", 3},
          {"utteranceLen", 1.0},
          {"varWindMode", false}}},
        {"clipFix", {{"apply", false}, {"point", 32767}}},
        // Both thresholds 0: the freeze on sudden energy changes stays off.
        {"pnc", {{"freezeLowEnThr", 0}, {"freezeHighEnThr", 0}, {"halfLifeInSec", 3}}},
        {"energyThresholdCut", {{"enable", false}, {"cutRefEn", 0}}},
        // No rescaling: the gate must see absolute levels to tell quiet noise from a tone.
        {"rescaleRange",
         {{"rescale", false},
          {"filterRangeStart", g.filterStart},
          {"filterRangeEnd", g.filterEnd},
          {"coefficientNumber", g.filterEnd},
          {"en", 0},
          {"ampl", 1}}},
        {"normalizationParams", {{"weight_MU", mu}, {"weight_SD", {kSpread}}}},
        {"workingSampleRate", options.workingRate},
        {"workingFrameDuration", kFrameMs},
        {"step", g.step},
        {"compressRate", g.compressRate},
        {"lpsEps", kLpsEps},
        {"frameCount", 1},
        {"smoothRmModify", false},
        {"highFreqSmooth", false},
        // Some smoothing across hops keeps gated bins from fluttering.
        {"smoothCoef", 0.6},
        {"enableRmThreshold", false},
        {"rmThreshold", 0.0},
    };
}

std::vector<uint8_t> demoGateWeights(const DemoModelOptions& options) {
    const DemoGeometry g = demoGeometry(options);
    const auto bands = static_cast<int32_t>(g.bandWidths.size());
    constexpr int32_t kState = 1;  // the smallest state; no hidden layer ever updates it
    const int32_t inputs = kState + bands;

    // Output layer over [state, features]: gain_i = sigmoid(w * feature_i + b), the
    // state row zero. feature_i = (log E_i - log E_ref) / kSpread, so w = slope *
    // kSpread and b = -slope * (log E_gate - log E_ref) put the midpoint at the gate.
    MatrixData out{inputs, bands, std::vector<float>(static_cast<size_t>(inputs * bands), 0.0f)};
    const float weight = options.slope * kSpread;
    for (int32_t i = 0; i < bands; ++i) {
        out.values[static_cast<size_t>((kState + i) * bands + i)] = weight;
    }
    const float bias =
        -options.slope * 2.0f * (std::log(options.gateLevel) - std::log(kReferenceLevel));
    const std::vector<float> outBias(static_cast<size_t>(bands), bias);

    // The linear list's one matrix only fixes the state size (its row count).
    MatrixData stateOnly{kState, bands, std::vector<float>(static_cast<size_t>(kState * bands), 0.0f)};
    const std::vector<float> zeros(static_cast<size_t>(bands), 0.0f);
    // The update gate is computed but, with no hidden layer, never applied.
    MatrixData gate{inputs, kState, std::vector<float>(static_cast<size_t>(inputs * kState), 0.0f)};

    WeightWriter w;
    w.addString("Version", "0.0.5")
        .addMatrices("WeightLinear", {stateOnly})
        .addFloatVectors("BaesLinear", {zeros})
        .addMatrices("WeightNonLinear", {out})
        .addFloatVectors("BaesNonLinear", {outBias})
        .addMatrix("WeightGRU", gate)
        .addFloats("BaesGRU", std::vector<float>(kState, 0.0f));
    return w.bytes();
}

json demoMainConfiguration(const std::string& networkFileUid) {
    return {
        {"frameProcessorConfig",
         {{"processorType", "nc"},
          {"isDeepFilterNet", false},
          {"files", {{{"name", "fpConfig"}, {"fileUid", kFpUid}}}}}},
        {"inferConfigs",
         {{{"name", "inferConfigNc"},
           {"engType", "NATIVE"},
           {"deviceToRun", "CPU"},
           {"threadCount", 1},
           {"files", {{{"name", "nativeModelNc"}, {"fileUid", networkFileUid}}}}}}},
    };
}

std::vector<uint8_t> buildDemoContainer(const DemoModelOptions& options) {
    return buildDemoContainer(options, demoFrameProcessorDocument(options));
}

std::vector<uint8_t> buildDemoContainer(const DemoModelOptions& options, const json& frameProcessorDocument) {
    return buildNativeContainer(frameProcessorDocument, demoGateWeights(options));
}

std::vector<uint8_t> buildNativeContainer(const json& frameProcessorDocument, std::vector<uint8_t> weights) {
    ContainerSpec spec;
    const std::string fp = frameProcessorDocument.dump(2);
    const std::string uid = networkUid(weights);
    spec.configText = demoMainConfiguration(uid).dump(2);
    spec.files.push_back({kFpUid, std::vector<uint8_t>(fp.begin(), fp.end())});
    spec.files.push_back({uid, std::move(weights)});
    return buildContainer(spec, std::nullopt);
}

}  // namespace tolva_tools::demo
