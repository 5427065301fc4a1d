#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/frame_processors/ringtone/RingtoneConfiguration.h"
#include "audio/frame_processors/ringtone/RingtoneParams.h"
#include "blas/TolvaBlas.h"
#include "containers/CyclicBlockData.h"
#include "dsp/Fft.h"
#include "dsp/MeanEnergy.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"

namespace TOLVA::Audio::RingtoneDetection::Manipulators {

// How refusals name the ringtone detector's document.
inline constexpr const char* kRingtoneModel = "ringtone model";

// Turns working-rate samples (floats at 16-bit scale) into a classifier probability
// per hop: a normalised log band spectrum over the last frameCount hops goes
// through the network. Serves the ringtone detector and, as its VAD and CSD
// classifiers, the noise-cancellation cleaner. One thread at a time.
class MainCleaner {
public:
    // Yields the loaded network; the cleaner calls it last in its construction.
    using NetworkSource = std::function<std::shared_ptr<INFER::IExecutableNetwork>()>;

    // Loads the network through the process-wide inference engine.
    MainCleaner(const Params& params, const RingtoneConfiguration& configuration,
                const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration);
    // The same with a network from elsewhere (the noise-cancellation cleaner's
    // classifiers; tests drive stand-in networks). `model` names the document in
    // refusals ("Invalid <model>: ...").
    MainCleaner(const Params& params, const RingtoneConfiguration& configuration, const NetworkSource& networkSource,
                const std::string& model = kRingtoneModel);

    MainCleaner(const MainCleaner&) = delete;
    MainCleaner& operator=(const MainCleaner&) = delete;

    // Buffers one frame and runs every complete hop. frame is used as scratch.
    // Returns the probability of the last hop run, or the previous one when none ran.
    std::optional<float> cleanNoise(std::vector<float>& frame);
    // As cleanNoise, but returns every hop's probability and keeps lastProbability.
    std::vector<float> cleanNoiseVad(std::vector<float>& frame);

    // One hop of N samples; features is scratch and afterwards holds the network input.
    std::optional<float> mainCleaner(const float* hop, std::vector<float>& features);
    bool preProcess(const float* hop, std::vector<float>& features);
    std::optional<float> infer(std::vector<float>& features);
    bool needToSkip(const std::vector<float>& frame) const;
    void rescaleCoef(const float* hop, const std::vector<std::complex<float>>& bins, std::vector<float>& out);
    void normalize(std::vector<float>& features);

private:
    // Appends frame to inputBuffer and runs every complete hop, handing each hop's
    // probability to onHop.
    template <typename OnHop>
    void runHops(std::vector<float>& frame, OnHop&& onHop);
    // The network's ports against the document, when the cleaner is built.
    void checkNetwork();

    std::string model;
    std::shared_ptr<BLAS::TolvaBlas> blas;
    RingtoneConfiguration config;
    size_t frameSize;
    bool skipCurrent = false;
    Containers::CyclicBlockData inputBuffer;
    std::vector<float> window;
    DSP::Fft fft;
    DSP::MeanEnergy meanEnergy;
    std::vector<std::complex<float>> spectrum;
    Containers::CyclicBlockData featureHistory;
    std::optional<float> lastProbability;
    std::shared_ptr<INFER::IExecutableNetwork> network;
    std::vector<long> inputDims;  // the input port's dims holding the features
};

}  // namespace TOLVA::Audio::RingtoneDetection::Manipulators
