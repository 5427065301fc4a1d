/*
 * Estimates the ringtone probability of audio at the working rate. Samples collect in inputBuffer,
 * and runHops() takes them out one hop at a time. Each hop is windowed, transformed, cut to a band
 * and rescaled, compressed, put on a log scale and added to a feature history, whose normalised
 * content is the network's input. The hop buffer, the energy ring and the history live on between
 * calls, so one object serves one stream, in order. The constructor refuses settings and networks
 * whose sizes do not fit, because the hop code relies on them.
 */
#include "audio/frame_processors/ringtone/RingtoneMainCleaner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>

#include "audio/BandResizing.h"
#include "audio/ModelGeometry.h"
#include "audio/SpectralFeatures.h"
#include "audio/frame_processors/nc/CleanerShared.h"
#include "common/QimException.h"
#include "dsp/WindowFunctions.h"
#include "inference/InferenceEngine.h"
#include "inference/NetworkPorts.h"

namespace TOLVA::Audio::RingtoneDetection::Manipulators {

namespace {

using NoiseCancellation::bandBins;
using NoiseCancellation::networkInputSize;

// The limits the hop arithmetic relies on. Outside them buffers would be read past
// their end, a division by zero or an overflowing shift would follow, or sizes
// would wrap, so such a configuration is refused before anything is built.
const RingtoneConfiguration& validated(const Params& params, const RingtoneConfiguration& c, const std::string& model) {
    // The order of the checks matters: the step is checked before it is used as a divisor, and the
    // band before its bins are counted for the checks that follow.
    const int64_t step = c.step;
    requireHop(model, "step", step);
    const uint64_t n = params.workingSamples;
    requireAnalysisFrame(model, n, step);
    // This quotient is also a size given to meanEnergy. At 16000 Hz and a step of 256 it is 187; a
    // step of 48001 would make it 0.
    if (params.workingRate * 3 / static_cast<uint64_t>(step) < 1) {
        refuseModel(model, "the working rate holds no hop in three seconds.");
    }
    const RescaleRange& range = c.rescaleRange;
    requireBand(model, range.filterRangeStart, range.filterRangeEnd, n);
    const uint64_t bins = bandBins(c);
    requireCompression(model, c.compressRate, bins);
    // The parameters are repeated cyclically over the features, which needs at least one element
    // in each list.
    if (c.normalizationParams.weight_MU.empty() || c.normalizationParams.weight_SD.empty()) {
        refuseModel(model, "the normalisation parameters are empty.");
    }
    requireFrameCount(model, c.frameCount, bins);
    requireFeatures(model, networkInputSize(c), range.filterRangeStart, range.filterRangeEnd);
    // A frame (when the caller feeds frames) is appended to at most 2 * step - gcd
    // unread samples and must fit the 10 * step + 1 of the input buffer with them.
    const uint64_t d = params.workingSamplesPerInput;
    // The buffer starts with one step of zeros, grows by d and shrinks by step, so its fill is a
    // multiple of their gcd. runHops() stops below 2 * step, which leaves at most 2 * step - gcd.
    // With d = 160 and step = 256 the gcd is 32, so up to 480 samples wait and 640 must fit into
    // 2561.
    const uint64_t s = static_cast<uint64_t>(step);
    if (d > 0 && d + 2 * s - std::gcd(d, s) > 10 * s + 1) {
        refuseModel(model, "frames of " + std::to_string(d) + " samples overflow the input buffer of " +
                               std::to_string(10 * s + 1) + ".");
    }
    // Returned so that the constructor can run the checks inside its initialiser list, where
    // config is set from the result.
    return c;
}

// The window needs the length of the analysis frame, as preProcess() multiplies the two element by
// element.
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

// The lambda keeps its own reference to the configuration and runs in the body of the other
// constructor. Loading therefore starts only after the settings have passed validated().
MainCleaner::MainCleaner(const Params& params, const RingtoneConfiguration& configuration,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration)
    : MainCleaner(params, configuration, NetworkSource([networkConfiguration] {
                      return INFER::InferenceEngine::getInstance().loadNetwork(networkConfiguration);
                  })) {}

MainCleaner::MainCleaner(const Params& params, const RingtoneConfiguration& configuration,
                         const NetworkSource& networkSource, const std::string& modelName)
    : model(modelName),
      blas(BLAS::TolvaBlas::create()),
      config(validated(params, configuration, model)),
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
    // A hop needs 2 * step samples, so with these zeros the first one is due after a single step
    // of real audio.
    inputBuffer.appendZeros(static_cast<size_t>(config.step));
    // Fills the history to the full input size, so the network gets a complete input from the
    // first hop on; normalize() keeps this length.
    featureHistory.appendZeros(static_cast<size_t>(networkInputSize(config)));
    network = networkSource();
    if (!network) {
        throw COMMON::QimInvalidParameterException("Ringtone: MainCleaner::MainCleaner: No network.");
    }
    checkNetwork();
}

// Runs once, after loading. The fitted dims are kept in inputDims because infer() may need them
// again before a run. Only input 0 is ever given features; the other inputs are set here.
void MainCleaner::checkNetwork() {
    std::vector<INFER::Tensor>& inputs = network->getInputs();
    std::vector<INFER::Tensor>& outputs = network->getOutputs();
    if (inputs.empty() || outputs.empty()) {
        INFER::refuseNetwork(model, "the network has no input or output port.");
    }
    inputDims = INFER::fitInputPort(*network, 0, static_cast<size_t>(networkInputSize(config)), model);
    INFER::zeroInputsAfter(*network, 1, model);
    // A dynamic output is passed over here; infer() tests the precision after every run in any
    // case.
    if (!outputs[0].isDynamic() && outputs[0].info.precision != INFER::TensorPrecision::Float32) {
        INFER::refuseNetwork(model, "the network's output \"" + outputs[0].info.name + "\" holds no float32 probability.");
    }
    // One probability per hop: a wider output is another network than the document's.
    INFER::fitOutputPort(*network, 0, 1, "probability", model);
}

// Shared loop of both public calls. The caller's frame is used up: once its samples are in
// inputBuffer, the vector serves as workspace for the features. onHop gets one result per
// completed hop and is not called if there is none.
template <typename OnHop>
void MainCleaner::runHops(std::vector<float>& frame, OnHop&& onHop) {
    // One verdict for every hop of this call, also for hops made partly of earlier frames.
    skipCurrent = needToSkip(frame);
    inputBuffer.append(frame);
    const size_t step = static_cast<size_t>(config.step);
    // With a step of 256 and frames of 160, the fill goes from 256 to 416 and then 576, which
    // allows the first hop and leaves 320. The third call reaches 480 and makes no hop; the fourth
    // reaches 640 and makes the second.
    while (inputBuffer.size() >= 2 * step) {
        frame.clear();  // reused as the feature vector; keeps its capacity
        onHop(mainCleaner(inputBuffer.data(), frame));
        // Drops one step only, so the rest of the samples are seen again by the next hop. This
        // must follow the callback, since mainCleaner() reads straight from the buffer.
        inputBuffer.advance(step);
    }
}

// Later hops of a call overwrite earlier ones. A call without a hop returns the value of a
// previous call, or 0 before the first hop.
std::optional<float> MainCleaner::cleanNoise(std::vector<float>& frame) {
    runHops(frame, [this](std::optional<float> probability) { lastProbability = probability; });
    return lastProbability;
}

// One entry per hop, in order, and an empty vector when no hop was completed. The dereference
// relies on infer() either returning a value or throwing.
std::vector<float> MainCleaner::cleanNoiseVad(std::vector<float>& frame) {
    std::vector<float> probabilities;
    runHops(frame, [&probabilities](std::optional<float> probability) { probabilities.push_back(*probability); });
    return probabilities;
}

bool MainCleaner::needToSkip(const std::vector<float>& frame) const {
    // An empty frame has to leave here, as minmax_element would return end iterators that must not
    // be read.
    if (!config.skipFrame.skip || frame.empty()) {
        return false;
    }
    const auto [smallest, largest] = std::minmax_element(frame.begin(), frame.end());
    // Both extremes count, since the loudest sample may be negative: -20000 and 5000 give a peak
    // of 20000, which skips at a threshold of 16000. A peak equal to the threshold does not skip.
    const float peak = std::max(std::fabs(*largest), std::fabs(*smallest));
    return peak > config.skipFrame.threshold;  // a NaN peak does not skip
}

// Features are computed for skipped frames too, so the history has no gap when inference resumes;
// only infer() looks at skipCurrent.
std::optional<float> MainCleaner::mainCleaner(const float* hop, std::vector<float>& features) {
    preProcess(hop, features);
    return infer(features);
}

// Works in place on features, whose length changes on the way: a full analysis frame first, then
// the band, then the compressed band, and finally the whole network input.
bool MainCleaner::preProcess(const float* hop, std::vector<float>& features) {
    features.assign(hop, hop + frameSize);
    blas->vectorMultVector(features, window, features);
    fft.computeForward(features, spectrum);
    // Gets the hop as well as the spectrum, because the energy is taken from the samples before
    // windowing and features no longer holds those.
    rescaleCoef(hop, spectrum, features);
    Audio::Manipulators::vectorSizeReducer(features, static_cast<size_t>(config.compressRate));
    // lpsEps is added so that a silent hop, with bins of 0, does not end in the logarithm of zero.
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

// The history keeps the features before normalisation, and the normalised copy replaces the hop's
// features. Appending and dropping the same count holds the length constant: 320 values plus 32
// new ones, less the 32 oldest. advance() has to come before the last call, while features.size()
// is still that of one hop.
void MainCleaner::normalize(std::vector<float>& features) {
    featureHistory.append(features);
    featureHistory.advance(features.size());
    Audio::Manipulators::calcMinusMuDivSd(features, featureHistory, config.normalizationParams.weight_MU,
                                          config.normalizationParams.weight_SD);
}

std::optional<float> MainCleaner::infer(std::vector<float>& features) {
    // A skipped hop reports 0 without running the network. The features are overwritten with ones,
    // so they do not describe the hop afterwards.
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
    // A native network reopens its input after each run; the dims fitted when the
    // cleaner was built close it again.
    if (inputs[0].isDynamic()) {
        network->reshapeTensor(inputs[0], inputDims);
    }
    // The ports come from the model file: write and read only what they declare.
    const INFER::Tensor& input = inputs[0];
    // Checked before the copy because the copy writes count floats through a raw pointer. A port
    // with more elements is accepted, and those beyond count are not written.
    if (count > 0 && (input.info.precision != INFER::TensorPrecision::Float32 || input.data == nullptr ||
                      input.isDynamic() || input.info.totalNumberOfElements() < static_cast<long>(count))) {
        throw COMMON::QimInvalidParameterException(
            "Ringtone: MainCleaner::infer: The network's input port cannot hold the features.");
    }
    std::copy(features.begin(), features.end(), static_cast<float*>(input.data));
    network->evaluate();
    // Inspected after evaluate(), when an output of dynamic size has to have its final dims.
    // Unlike the input, it must match exactly: one element for one hop.
    const INFER::Tensor& output = outputs[0];
    if (output.info.precision != INFER::TensorPrecision::Float32 || output.data == nullptr || output.isDynamic() ||
        output.info.totalNumberOfElements() != 1) {
        throw COMMON::QimInvalidParameterException(
            "Ringtone: MainCleaner::infer: The network's output port holds no probability.");
    }
    const float* probability = static_cast<const float*>(output.data);
    // Keeps a NaN or infinite result from becoming lastProbability, which later calls could
    // repeat.
    INFER::requireFiniteOutput(output, probability, 1, "Ringtone: MainCleaner::infer");
    return probability[0];
}

}  // namespace TOLVA::Audio::RingtoneDetection::Manipulators
