/*
 * Runs the streaming side of noise cancellation: it builds the networks and buffers, cuts incoming
 * frames into half-overlapping hops and joins the processed hops into a delayed output stream.
 * cleanNoise queues each frame in inputBuffer, and in vadBuffer when VAD is on, then sends each
 * hop through mainCleaner or silentHop and adds the result into outputBuffer. mainCleaner chains
 * preProcess, infer and postProcess over one work vector whose meaning changes at each stage. The
 * buffers carry state between calls, so frames must arrive in order, and setFrameValue must come
 * before the cleanNoise call it is meant for.
 */
#include "audio/frame_processors/nc/MainCleaner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/frame_processors/nc/CleanerLimits.h"
#include "audio/frame_processors/nc/CleanerShared.h"
#include "audio/frame_processors/nc/StatsEnergy.h"
#include "common/QimException.h"
#include "dsp/WindowFunctions.h"
#include "inference/InferenceEngine.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

namespace {

constexpr const char* kUnit = "tolva_nc_maincleaner";

// The generator is given no separate length, so the vector must have its final size before the
// call.
std::vector<float> vorbisWindow(size_t n) {
    std::vector<float> window(n);
    DSP::WindowFunctions().generateVorbisWindowVector(window);
    return window;
}

// Buffers of ten hops and one value, sized in 32-bit arithmetic as the step is.
size_t hopBufferCapacity(int32_t step) { return static_cast<size_t>(10 * step + 1); }

using NoiseCancellation::bandBins;
using NoiseCancellation::networkInputSize;

// The ringtone cleaner's configuration for one of our classifier blocks.
RingtoneDetection::RingtoneConfiguration classifierConfiguration(const ClassifierConfig& block,
                                                                 int32_t windowFuncName) {
    // The window choice is an argument, not a field of block, since the callers differ: initVad
    // passes 0, initCsd kVorbisWindow.
    RingtoneDetection::RingtoneConfiguration rc;
    rc.skipFrame.threshold = 0.0f;
    rc.skipFrame.skip = false;  // a classifier never skips
    rc.energyThresholdCut = block.energyThresholdCut;
    rc.rescaleRange = block.rescaleRange;
    rc.normalizationParams = block.normalizationParams;
    rc.workingSampleRate = block.workingSampleRate;
    rc.workingFrameDuration = block.workingFrameDuration;
    rc.step = block.step;
    rc.compressRate = block.compressRate;
    rc.lpsEps = block.lpsEps;
    rc.frameCount = block.frameCount;
    rc.windowFuncName = windowFuncName;
    return rc;
}

RingtoneDetection::Manipulators::Params classifierParams(const ClassifierConfig& block) {
    RingtoneDetection::Manipulators::Params p;
    const auto rate = static_cast<int64_t>(block.workingSampleRate);
    const auto duration = static_cast<int64_t>(block.workingFrameDuration);
    p.workingRate = static_cast<uint64_t>(rate);
    // Multiplies before dividing to keep precision: 22050 Hz at 20 ms gives 441 samples, while
    // dividing first would give 22 * 20 = 440. Any fraction still left is dropped.
    p.workingSamples = static_cast<uint64_t>(rate * duration / 1000);
    p.workingDurationMs = static_cast<uint64_t>(duration);
    return p;
}

// The engine instance is looked up when a network is loaded, not when the loader is made.
MainCleaner::NetworkLoader engineLoader() {
    return [](const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
        return INFER::InferenceEngine::getInstance().loadNetwork(configuration);
    };
}

}  // namespace

MainCleaner::MainCleaner(const Params& params_, const NCConfiguration& configuration,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& nc,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& vad,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& csd)
    : MainCleaner(params_, configuration, nc, vad, csd, engineLoader()) {}

// Members initialise in the header's declaration order, so config is validated before any buffer
// is sized from it, and window exists before backgroundSpeakerFix takes it. The second argument of
// meanEnergy is the number of steps in three seconds, e.g. 16000 * 3 / 160 = 300; that of
// enThreshold is the number of frames in 4000 ms, e.g. 200 at 20 ms.
MainCleaner::MainCleaner(const Params& params_, const NCConfiguration& configuration,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& nc,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& vad,
                         const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& csd,
                         const NetworkLoader& loader)
    : config(validatedCleanerConfiguration(params_, configuration)),
      params(params_),
      frameSize(static_cast<size_t>(params_.workingSamples)),
      inputBuffer(hopBufferCapacity(config.step)),
      outputBuffer(hopBufferCapacity(config.step)),
      frameValue{false, false, false, false, 100.0f},
      samplesPerFrame(static_cast<size_t>(params_.workingSamplesPerInput)),
      window(vorbisWindow(frameSize)),
      enThreshold(10, static_cast<size_t>(4000.0 / static_cast<double>(params_.workingDurationMs)),
                  config.energyThresholdCut.cutRefEn),
      enThresholdEnabled(config.energyThresholdCut.enable),
      fft(frameSize),
      filterRangeStart(config.rescaleRange.filterRangeStart),
      filterRangeEnd(config.rescaleRange.filterRangeEnd),
      meanEnergy(10, static_cast<size_t>(params_.workingRate * 3 / static_cast<uint64_t>(config.step)),
                 config.rescaleRange.en, config.rescaleRange.ampl * config.rescaleRange.ampl,
                 config.pnc.freezeHighEnThr, config.pnc.freezeLowEnThr),
      coefficientNumber(config.rescaleRange.coefficientNumber),
      smoothCoef(config.smoothCoef),
      backgroundSpeakerFix(config.backgroundSpeakerFix.cutStartDB, config.backgroundSpeakerFix.cutEndDB,
                           static_cast<size_t>(static_cast<uint64_t>(config.backgroundSpeakerFix.runFrameCount)),
                           static_cast<size_t>(static_cast<int64_t>(config.backgroundSpeakerFix.runMinLen)),
                           config.backgroundSpeakerFix.utteranceLen, config.backgroundSpeakerFix.varWindMode,
                           static_cast<size_t>(params_.workingDurationMs), window),
      spectrum(frameSize / 2 + 1),
      featureHistory(static_cast<size_t>(5 * config.frameCount + 5) * static_cast<size_t>(bandBins(config)) + 1),
      blas(BLAS::TolvaBlas::create()) {
    if (config.csdEnabled) {
        csdWindow = vorbisWindow(2 * static_cast<size_t>(config.csdConfig.step));
    }
    // The main network is loaded and checked first, so an absent or unsuitable one ends
    // construction before either classifier is built.
    network = loader(nc);
    if (!network) {
        throw COMMON::QimInvalidParameterException("MainCleaner::MainCleaner: No network.");
    }
    checkNetwork();
    if (config.vadEnabled) {
        initVad(config, vad, loader);
    }
    if (config.csdEnabled) {
        initCsd(config, csd, loader);
    }
    // One step of silence stands in for the first half of the first hop: at step 160, a first
    // frame of 160 samples already makes 320 and runs a hop.
    inputBuffer.appendZeros(static_cast<size_t>(config.step));
    // These zeros are the delay itself; they let cleanNoise take out a full frame before the
    // overlapped output has caught up.
    outputBuffer.appendZeros(static_cast<size_t>(params.delay));
    // Starts at the network's full input size because normalize drops one hop of features before
    // it adds one.
    featureHistory.appendZeros(static_cast<size_t>(networkInputSize(config)));
    stats = std::make_unique<NvStats::NvStatsCalculator>(static_cast<size_t>(params.inputDurationMs));
}

void MainCleaner::initVad(const NCConfiguration& configuration,
                          const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration,
                          const NetworkLoader& loader) {
    const ClassifierConfig& block = configuration.vadConfig;
    vadBuffer = std::make_unique<Containers::CyclicBlockData>(hopBufferCapacity(block.step));
    // A null resampler is the sign that the rates match; cleanNoise then appends frames to
    // vadBuffer unchanged.
    if (configuration.workingSampleRate != block.workingSampleRate) {
        vadResampler = std::make_unique<DSP::Resampler>(
            static_cast<size_t>(static_cast<int64_t>(configuration.workingSampleRate)),
            static_cast<size_t>(static_cast<int64_t>(block.workingSampleRate)), DSP::Resampler::Mono,
            DSP::Resampler::Quality::Medium);
    }
    // The lambda borrows loader and networkConfiguration by reference, so it may run only while
    // the constructor's arguments are alive.
    vadCleaner = std::make_unique<Classifier>(classifierParams(block), classifierConfiguration(block, 0),
                                              Classifier::NetworkSource([&] { return loader(networkConfiguration); }),
                                              kVadClassifierModel);
    // Mirrors the step of silence in inputBuffer, which keeps the hops of both buffers paired.
    // Without it the first VAD hop could lack samples, and cleanNoise would throw.
    vadBuffer->appendZeros(static_cast<size_t>(block.step));
}

// No buffer is primed here, unlike in initVad, as cleanNoise does not feed this classifier.
void MainCleaner::initCsd(const NCConfiguration& configuration,
                          const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration,
                          const NetworkLoader& loader) {
    const ClassifierConfig& block = configuration.csdConfig;
    if (configuration.workingSampleRate != block.workingSampleRate) {
        csdResampler = std::make_unique<DSP::Resampler>(
            static_cast<size_t>(static_cast<int64_t>(configuration.workingSampleRate)),
            static_cast<size_t>(static_cast<int64_t>(block.workingSampleRate)), DSP::Resampler::Mono,
            DSP::Resampler::Quality::Medium);
    }
    csdCleaner = std::make_unique<Classifier>(classifierParams(block),
                                              classifierConfiguration(block, RingtoneDetection::kVorbisWindow),
                                              Classifier::NetworkSource([&] { return loader(networkConfiguration); }),
                                              kCsdClassifierModel);
}

// Decides for a whole frame whether infer gives unit gains instead of running the network. Both
// extremes count: with threshold 20000, samples from -25000 to 12000 peak at 25000 and skip. A
// peak equal to the threshold does not.
bool MainCleaner::needToSkip(const std::vector<float>& frame) const {
    if (!config.skipFrame.skip || frame.empty()) {
        return false;
    }
    const auto [smallest, largest] = std::minmax_element(frame.begin(), frame.end());
    const float peak = std::max(std::fabs(*largest), std::fabs(*smallest));
    return peak > config.skipFrame.threshold;  // a NaN peak does not skip
}

void MainCleaner::cleanNoise(std::vector<float>& frame) {
    // Must precede the loop, which reuses frame as scratch. The verdict holds for every hop run in
    // this call, including the older samples those hops still contain.
    skipCurrent = needToSkip(frame);
    inputBuffer.append(frame);
    if (config.vadEnabled) {
        if (vadResampler) {
            if (vadResampler->resample(frame, vadResampled) <= 0) {
                throw COMMON::QimException("VAD Resample failed.", kUnit, 239, "cleanNoise");
            }
            vadBuffer->append(vadResampled);
        } else {
            vadBuffer->append(frame);
        }
    }
    const bool wantStats = !frameValue.skipStats;
    const size_t step = static_cast<size_t>(config.step);
    if (wantStats) {
        stats->resetEnergies();
        // The sums are cleared only if a hop will run, so a call that merely buffers samples does
        // not wipe the csdProbability read back below.
        if (inputBuffer.size() >= 2 * step) {
            stats->resetSumEnergies();
        }
    }
    size_t hops = 0;
    // Each pass reads two steps but consumes one. At step 160, 160 samples left over plus a frame
    // of 480 make 640: hops run at 640, 480 and 320, and 160 stay for the next call.
    while (inputBuffer.size() >= 2 * step) {
        frame.clear();  // now the hop's work vector; keeps its storage
        if (!vadCleaner) {
            mainCleaner(inputBuffer.data(), frame);
        } else {
            const size_t vadStep = static_cast<size_t>(config.vadConfig.step);
            // A classifier whose hops do not keep pace with ours would read stale memory.
            if (vadBuffer->size() < 2 * vadStep) {
                throw COMMON::QimFrameProcessingException(
                    "MainCleaner::cleanNoise: The VAD classifier's buffer holds too few samples for a hop.");
            }
            // The classifier works in frame too, hence the second clear before mainCleaner. A
            // missing probability counts as no speech.
            const std::optional<float> p = vadCleaner->mainCleaner(vadBuffer->data(), frame);
            vadBuffer->advance(vadStep);
            if (p.has_value() && *p >= 0.5f) {  // a NaN counts as below
                frame.clear();
                mainCleaner(inputBuffer.data(), frame);
            } else {
                // This path bypasses preProcess, so the hop enters neither featureHistory nor
                // meanEnergy.
                silentHop(frame);
            }
        }
        if (wantStats) {
            stats->updateSumStats();
            ++hops;
        }
        // The hop has been read by now and can be consumed. The zeros must be appended before
        // overlapAdd, which adds the block's first half to the previous hop's tail and its second
        // half to these fresh positions.
        inputBuffer.advance(step);
        outputBuffer.appendZeros(step);
        overlapAdd(frame);
    }
    // The session's geometry, proven when it opened, keeps a frame in the buffer here.
    frame.resize(samplesPerFrame);
    std::copy_n(outputBuffer.data(), samplesPerFrame, frame.begin());
    outputBuffer.advance(samplesPerFrame);
    if (wantStats) {
        NvStats::Stats& current = stats->getStats();
        if (!config.csdEnabled) {
            // -1 marks the classifier as off, which a probability of 0 could not.
            current.csdProbability = -1.0;
        } else {
            NvStats::Stats& sum = stats->getSumStats();
            // Averages over the hops: a sum of 1.5 from 3 hops gives 0.5. One hop is its own mean,
            // and with none the guard avoids a division by zero.
            if (hops > 1) {
                sum.csdProbability /= static_cast<double>(hops);
            }
            current.csdProbability = sum.csdProbability;
        }
        // Comes last so that updateStats sees the csdProbability just set.
        stats->updateStats(frameValue.publishStats);
    }
}

// Must run before cleanNoise advances inputBuffer, since the noise level is measured on the
// unprocessed hop at its front.
void MainCleaner::silentHop(std::vector<float>& work) {
    const size_t span = 2 * static_cast<size_t>(config.step);
    work.assign(span, 0.0f);
    NvStats::Stats& current = stats->getStats();
    current.voiceLevel = 0.0;
    current.noiseLevel = NvStats::meanSquareEnergy(inputBuffer.data(), span);
}

void MainCleaner::overlapAdd(const std::vector<float>& block) {
    const size_t span = 2 * static_cast<size_t>(config.step);
    // Positions before the window are consumed and never read again; skipping them
    // keeps a short delay from writing in front of the block.
    size_t k = 0;
    // The test adds instead of subtracting because an unsigned end - span could wrap. With start
    // 300, end 500 and span 320, k begins at 120 and the first write lands at 500 + 120 - 320 =
    // 300, the window's start.
    if (outputBuffer.end < span + outputBuffer.start) {
        k = span + outputBuffer.start - outputBuffer.end;
    }
    float* base = outputBuffer.values.data();
    for (; k < block.size(); ++k) {
        base[outputBuffer.end + k - span] += block[k];
    }
}

// work holds features after preProcess, band gains after infer and output samples after
// postProcess. The stages also communicate through frozen, set by preProcess, and skipCurrent, set
// by cleanNoise, so their order is fixed. Failures surface as exceptions; the result is true
// whenever the call returns.
bool MainCleaner::mainCleaner(const float* hop, std::vector<float>& work) {
    preProcess(hop, work);
    infer(work);
    postProcess(work);
    return true;
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
