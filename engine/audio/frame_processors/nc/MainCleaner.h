#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "audio/frame_processors/nc/NCConfiguration.h"
#include "audio/frame_processors/nc/NcParams.h"
#include "audio/frame_processors/nc/NvStats.h"
#include "audio/frame_processors/ringtone/RingtoneMainCleaner.h"
#include "blas/TolvaBlas.h"
#include "containers/CyclicBlockData.h"
#include "dsp/BackgroundSpeakerFix.h"
#include "dsp/EnThreshold.h"
#include "dsp/Fft.h"
#include "dsp/MeanEnergy.h"
#include "dsp/Resampler.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"
#include "sdk/NoiseCancellationTypes.h"

namespace TOLVA::Audio::NoiseCancellation::Manipulators {

// The classic noise-cancellation engine. Takes one frame of working-rate samples
// (floats at 16-bit scale) per call and returns the cleaned frame of the same length,
// delayed by the chain's delay. Per hop of `step` samples it windows and transforms
// the last analysis frame, computes normalised log band features, runs the network
// for a gain per band, post-processes the gains into a spectral mask and overlap-adds
// the masked hop into the output. An optional VAD classifier turns hops without
// speech into silence; an optional CSD classifier rates the removed signal. One
// thread at a time.
class MainCleaner {
public:
    using FrameValue = PerFrameConfigurationSupplier::value_type;
    // Turns a network configuration into a loaded network.
    using NetworkLoader = std::function<std::shared_ptr<INFER::IExecutableNetwork>(
        const std::shared_ptr<INFER::ExecutableNetworkConfiguration>&)>;

    // Loads the networks through the process-wide inference engine. vad and csd may be
    // empty when the configuration does not enable them.
    MainCleaner(const Params& params, const NCConfiguration& configuration,
                const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& nc,
                const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& vad,
                const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& csd);
    // The same with networks from elsewhere (tests drive stand-in networks).
    MainCleaner(const Params& params, const NCConfiguration& configuration,
                const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& nc,
                const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& vad,
                const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& csd, const NetworkLoader& loader);

    MainCleaner(const MainCleaner&) = delete;
    MainCleaner& operator=(const MainCleaner&) = delete;

    // Buffers one frame of workingSamplesPerInput samples, runs every complete hop and
    // leaves the next delayed output frame in frame itself, which serves as the hops'
    // work vector meanwhile.
    void cleanNoise(std::vector<float>& frame);

    // One hop: hop points at the analysis frame (N samples); work ends holding the
    // hop's N output samples.
    bool mainCleaner(const float* hop, std::vector<float>& work);
    bool preProcess(const float* hop, std::vector<float>& work);
    bool infer(std::vector<float>& work);
    bool postProcess(std::vector<float>& work);
    bool needToSkip(const std::vector<float>& frame) const;
    void rescaleCoef(const float* hop, const std::vector<std::complex<float>>& bins, std::vector<float>& out);
    void normalize(std::vector<float>& features);

    // The per-frame value the next call obeys; the processor writes it before each call.
    void setFrameValue(const FrameValue& value) { frameValue = value; }
    const FrameValue& getFrameValue() const { return frameValue; }
    NvStats::NvStatsCalculator& getStatsCalculator() { return *stats; }

private:
    using Classifier = RingtoneDetection::Manipulators::MainCleaner;

    // The network's ports against the document, when the cleaner is built: refused
    // unless every hop can run it.
    void checkNetwork();
    void initVad(const NCConfiguration& configuration,
                 const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration,
                 const NetworkLoader& loader);
    void initCsd(const NCConfiguration& configuration,
                 const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration,
                 const NetworkLoader& loader);
    // One silent hop (VAD said no speech): silence out, the whole hop booked as noise.
    void silentHop(std::vector<float>& work);
    // Adds the hop's output block onto the last 2 * step positions of the output window.
    void overlapAdd(const std::vector<float>& block);
    // Steps 11 and 18 of post-processing: statistics energies and the CSD branch.
    void measureEnergies(const std::vector<float>& mask);
    void rateRemovedSignal();

    NCConfiguration config;
    Params params;
    size_t frameSize;
    bool skipCurrent = false;
    bool frozen = false;
    Containers::CyclicBlockData inputBuffer;
    Containers::CyclicBlockData outputBuffer;
    FrameValue frameValue;
    size_t samplesPerFrame;
    std::vector<float> window;
    DSP::EnThreshold enThreshold;
    bool enThresholdEnabled;
    DSP::Fft fft;
    uint64_t filterRangeStart;
    uint64_t filterRangeEnd;
    DSP::MeanEnergy meanEnergy;
    std::shared_ptr<INFER::IExecutableNetwork> network;
    int32_t coefficientNumber;
    float smoothCoef;
    DSP::BackgroundSpeakerFix backgroundSpeakerFix;
    std::vector<std::complex<float>> spectrum;
    Containers::CyclicBlockData featureHistory;
    bool historyReady = false;
    std::vector<float> previousMask;
    std::shared_ptr<BLAS::TolvaBlas> blas;

    std::unique_ptr<Classifier> vadCleaner;
    std::unique_ptr<DSP::Resampler> vadResampler;
    std::unique_ptr<Containers::CyclicBlockData> vadBuffer;

    std::unique_ptr<Classifier> csdCleaner;
    std::unique_ptr<DSP::Resampler> csdResampler;
    std::vector<float> csdAccumulator;
    std::vector<float> csdWindow;

    std::unique_ptr<NvStats::NvStatsCalculator> stats;

    // Scratch kept between hops so that the per-hop path allocates nothing once warm.
    std::vector<std::complex<float>> maskedSpectrum;
    std::vector<float> inverseMask;
    std::vector<float> voiceSignal;
    std::vector<float> noiseSignal;
    std::vector<float> csdGains;
    std::vector<float> csdSignal;
    std::vector<float> csdResampled;
    std::vector<float> csdFeatures;
    std::vector<float> vadResampled;
    std::vector<long> reshapeDims;
};

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
