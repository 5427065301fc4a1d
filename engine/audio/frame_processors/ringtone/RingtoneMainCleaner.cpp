#include "audio/frame_processors/ringtone/RingtoneMainCleaner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include "audio/BandResizing.h"
#include "audio/ModelLimits.h"
#include "audio/SpectralFeatures.h"
#include "audio/frame_processors/nc/CleanerShared.h"
#include "common/QimException.h"
#include "dsp/WindowFunctions.h"
#include "inference/InferenceEngine.h"

namespace TOLVA::Audio::RingtoneDetection::Manipulators {

namespace {

[[noreturn]] void refuseConfiguration(const std::string& reason) {
    throw COMMON::QimInvalidConfigurationException("Ringtone: MainCleaner::MainCleaner: Invalid configuration: " +
                                                   reason);
}

// The limits the hop arithmetic relies on. Outside them buffers would be read past
// their end, a division by zero or an overflowing shift would follow, or sizes
// would wrap, so such a configuration is refused before anything is built.
const RingtoneConfiguration& validated(const Params& params, const RingtoneConfiguration& c) {
    const int64_t step = c.step;
    if (step < 1 || static_cast<uint64_t>(step) > kMaxModelFrameLength) {
        refuseConfiguration("step " + std::to_string(step) + " is out of range.");
    }
    const uint64_t n = params.workingSamples;
    if (n > kMaxModelFrameLength) {
        refuseConfiguration("the analysis frame of " + std::to_string(n) + " samples is longer than " +
                            std::to_string(kMaxModelFrameLength) + ".");
    }
    if (n < 1 || n > 2 * static_cast<uint64_t>(step)) {
        refuseConfiguration("the analysis frame of " + std::to_string(n) + " samples does not fit two hops of " +
                            std::to_string(step) + ".");
    }
    if (params.workingRate * 3 / static_cast<uint64_t>(step) < 1) {
        refuseConfiguration("the working rate holds no hop in three seconds.");
    }
    const RescaleRange& range = c.rescaleRange;
    if (range.filterRangeStart > range.filterRangeEnd || range.filterRangeEnd > n / 2 + 1) {
        refuseConfiguration("the band [" + std::to_string(range.filterRangeStart) + ", " +
                            std::to_string(range.filterRangeEnd) + ") lies outside the spectrum.");
    }
    const uint64_t bins = range.filterRangeEnd - range.filterRangeStart;
    if (c.compressRate < 0 || c.compressRate > 62) {
        refuseConfiguration("compressRate " + std::to_string(c.compressRate) + " is out of range.");
    }
    if (c.compressRate > 0 && bins % (uint64_t{1} << (c.compressRate + 1)) != 0) {
        refuseConfiguration("the band does not divide into compressRate octaves.");
    }
    if (c.normalizationParams.weight_MU.empty() || c.normalizationParams.weight_SD.empty()) {
        refuseConfiguration("the normalisation parameters are empty.");
    }
    if (c.frameCount < 1 || c.frameCount > kMaxModelFrameCount) {
        refuseConfiguration("frameCount " + std::to_string(c.frameCount) + " is out of range.");
    }
    // The feature history holds frameCount + 1 hops of the band (five times over).
    if (static_cast<uint64_t>(c.frameCount + 1) * bins > kMaxModelHistoryLength) {
        refuseConfiguration("the feature history of " + std::to_string(c.frameCount + 1) + " hops of " +
                            std::to_string(bins) + " bins is too long.");
    }
    // A frame (when the caller feeds frames) is appended to at most 2 * step - gcd
    // unread samples and must fit the 10 * step + 1 of the input buffer with them.
    const uint64_t d = params.workingSamplesPerInput;
    const uint64_t s = static_cast<uint64_t>(step);
    if (d > 0 && d + 2 * s - std::gcd(d, s) > 10 * s + 1) {
        refuseConfiguration("frames of " + std::to_string(d) + " samples overflow the input buffer of " +
                            std::to_string(10 * s + 1) + ".");
    }
    return c;
}

using NoiseCancellation::bandBins;
using NoiseCancellation::networkInputSize;

std::vector<float> makeWindow(size_t n, int32_t windowFuncName) {
    std::vector<float> window(n);
    DSP::WindowFunctions functions;
    if (windowFuncName == kVorbisWindow) {
        functions.generateVorbisWindowVector(window);
    } else {
        functions.generateHanningWindowVector(n, window.data(), window.size());
    }
    return window;
}

}  // namespace

MainCleaner::MainCleaner(const Params& params, const RingtoneConfiguration& configuration,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration)
    : MainCleaner(params, configuration, NetworkSource([networkConfiguration] {
                      return INFER::InferenceEngine::getInstance().loadNetwork(networkConfiguration);
                  })) {}

MainCleaner::MainCleaner(const Params& params, const RingtoneConfiguration& configuration,
                         const NetworkSource& networkSource)
    : blas(BLAS::TolvaBlas::create()),
      config(validated(params, configuration)),
      frameSize(static_cast<size_t>(params.workingSamples)),
      skipCurrent(false),
      inputBuffer(static_cast<size_t>(10 * config.step + 1)),
      window(makeWindow(frameSize, config.windowFuncName)),
      fft(frameSize),
      meanEnergy(10, static_cast<size_t>(params.workingRate * 3 / static_cast<uint64_t>(config.step)),
                 config.rescaleRange.en, config.rescaleRange.ampl * config.rescaleRange.ampl, 0.0f, 0.0f),
      spectrum(frameSize / 2 + 1),
      featureHistory(static_cast<size_t>(5 * (static_cast<uint64_t>(config.frameCount) + 1) * bandBins(config) + 1)),
      lastProbability(0.0f) {
    inputBuffer.appendZeros(static_cast<size_t>(config.step));
    featureHistory.appendZeros(static_cast<size_t>(networkInputSize(config)));
    network = networkSource();
    if (!network) {
        throw COMMON::QimInvalidParameterException("Ringtone: MainCleaner::MainCleaner: No network.");
    }
}

template <typename OnHop>
void MainCleaner::runHops(std::vector<float>& frame, OnHop&& onHop) {
    // One verdict for every hop of this call, also for hops made partly of earlier frames.
    skipCurrent = needToSkip(frame);
    inputBuffer.append(frame);
    const size_t step = static_cast<size_t>(config.step);
    while (inputBuffer.size() >= 2 * step) {
        frame.clear();  // reused as the feature vector; keeps its capacity
        onHop(mainCleaner(inputBuffer.data(), frame));
        inputBuffer.advance(step);
    }
}

std::optional<float> MainCleaner::cleanNoise(std::vector<float>& frame) {
    runHops(frame, [this](std::optional<float> probability) { lastProbability = probability; });
    return lastProbability;
}

std::vector<float> MainCleaner::cleanNoiseVad(std::vector<float>& frame) {
    std::vector<float> probabilities;
    runHops(frame, [&probabilities](std::optional<float> probability) { probabilities.push_back(*probability); });
    return probabilities;
}

bool MainCleaner::needToSkip(const std::vector<float>& frame) const {
    if (!config.skipFrame.skip || frame.empty()) {
        return false;
    }
    const auto [smallest, largest] = std::minmax_element(frame.begin(), frame.end());
    const float peak = std::max(std::fabs(*largest), std::fabs(*smallest));
    return peak > config.skipFrame.threshold;  // a NaN peak does not skip
}

std::optional<float> MainCleaner::mainCleaner(const float* hop, std::vector<float>& features) {
    preProcess(hop, features);
    return infer(features);
}

bool MainCleaner::preProcess(const float* hop, std::vector<float>& features) {
    features.assign(hop, hop + frameSize);
    blas->vectorMultVector(features, window, features);
    fft.computeForward(features, spectrum);
    rescaleCoef(hop, spectrum, features);
    Audio::Manipulators::vectorSizeReducer(features, static_cast<size_t>(config.compressRate));
    Audio::Manipulators::calcLogPlusConst(features, config.lpsEps);
    normalize(features);
    return true;
}

void MainCleaner::rescaleCoef(const float* hop, const std::vector<std::complex<float>>& bins,
                              std::vector<float>& out) {
    const float k = NoiseCancellation::rescaleFactor(meanEnergy, hop, frameSize, config.rescaleRange);
    Audio::Manipulators::calcRescaleAbsAndFiltr(bins, out, k, static_cast<size_t>(config.rescaleRange.filterRangeStart),
                                                static_cast<size_t>(config.rescaleRange.filterRangeEnd));
}

void MainCleaner::normalize(std::vector<float>& features) {
    featureHistory.append(features);
    featureHistory.advance(features.size());
    Audio::Manipulators::calcMinusMuDivSd(features, featureHistory, config.normalizationParams.weight_MU,
                                          config.normalizationParams.weight_SD);
}

std::optional<float> MainCleaner::infer(std::vector<float>& features) {
    if (skipCurrent) {
        features.assign(config.normalizationParams.weight_MU.size(), 1.0f);
        return 0.0f;
    }
    std::vector<INFER::Tensor>& inputs = network->getInputs();
    std::vector<INFER::Tensor>& outputs = network->getOutputs();
    if (inputs.empty() || outputs.empty()) {
        throw COMMON::QimInvalidParameterException("Ringtone: MainCleaner::infer: The network has no input or output port.");
    }
    const size_t count = features.size();
    // Reuses one dims vector: the reshape runs every hop.
    inputDims[1] = static_cast<long>(count);
    network->reshapeTensor(inputs[0], inputDims);
    // The ports come from the model file: write and read only what they declare.
    const INFER::Tensor& input = inputs[0];
    if (count > 0 && (input.info.precision != INFER::TensorPrecision::Float32 || input.data == nullptr ||
                      input.isDynamic() || input.info.totalNumberOfElements() < static_cast<long>(count))) {
        throw COMMON::QimInvalidParameterException(
            "Ringtone: MainCleaner::infer: The network's input port cannot hold the features.");
    }
    std::copy(features.begin(), features.end(), static_cast<float*>(input.data));
    network->evaluate();
    const INFER::Tensor& output = outputs[0];
    if (output.info.precision != INFER::TensorPrecision::Float32 || output.data == nullptr || output.isDynamic() ||
        output.info.totalNumberOfElements() < 1) {
        throw COMMON::QimInvalidParameterException(
            "Ringtone: MainCleaner::infer: The network's output port holds no probability.");
    }
    return static_cast<const float*>(output.data)[0];
}

}  // namespace TOLVA::Audio::RingtoneDetection::Manipulators
