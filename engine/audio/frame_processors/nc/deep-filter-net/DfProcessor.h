#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/frame_processors/nc/NvStats.h"
#include "audio/frame_processors/nc/deep-filter-net/DfParams.h"
#include "audio/frame_processors/nc/deep-filter-net/DfPostprocessor.h"
#include "audio/frame_processors/nc/deep-filter-net/DfPreprocessor.h"
#include "containers/CyclicBlockData.h"
#include "dsp/Resampler.h"
#include "inference/ExecutableNetworkConfiguration.h"
#include "inference/IExecutableNetwork.h"
#include "sdk/NoiseCancellationTypes.h"
#include "sdk/StreamConfig.h"

namespace TOLVA::Audio::NoiseCancellation {

struct DfInferenceResult {
    std::vector<std::complex<float>> dfCoefs;  // dfOrder x numFreqs taps, tap 0 first
    std::vector<float> mask;                   // one gain per spectrum bin
};

// The deep-filter engine of the noise-cancellation processor. Converts each frame to
// the model's working rate, cuts the signal into half-overlapping analysis frames of
// 2 x step samples and runs, per hop, the pre-processor, the network and the
// post-processor, overlap-adding the synthesised frames. A second synthesis at full
// suppression gives the voice and noise energies of the statistics. The output lags
// the input by the configured delay.
class DfProcessor {
public:
    // Loads the network for a configuration; the default asks the inference engine.
    using NetworkLoader = std::function<std::shared_ptr<INFER::IExecutableNetwork>(
        const std::shared_ptr<INFER::ExecutableNetworkConfiguration>&)>;

    DfProcessor(const StreamDescriptor& descriptor, const Configuration& configuration);
    DfProcessor(const StreamDescriptor& descriptor, const Configuration& configuration, NetworkLoader loader);
    DfProcessor(const DfProcessor&) = delete;
    DfProcessor& operator=(const DfProcessor&) = delete;

    // One frame of inputSamples samples on the 16-bit scale; the result has as many
    // samples at the stream's rate and is not clamped.
    // The cleaned frame stays valid until the next call.
    const std::vector<float>& process(std::vector<float>& frame, PerFrameConfiguration& value);
    // The statistics of the last frame processed with skipStats false.
    const NvStats::Stats& getStats() const;

    // Construction steps, in this order.
    std::shared_ptr<INFER::ExecutableNetworkConfiguration> readAndInitParams();
    void initProcessor(const StreamDescriptor& descriptor);
    void initInferEngine(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration);

    // One network evaluation; carries the recurrent ports from one call to the next.
    // The result stays valid until the next call.
    const DfInferenceResult& infer(const std::vector<float>& logFeatures, const std::vector<float>& complexFeatures);

    size_t getInputSamples() const { return inputSamples; }
    size_t getWorkingSamples() const { return workingSamples; }
    size_t getWorkingSamplesPerInput() const { return workingSamplesPerInput; }
    size_t getStep() const { return step; }
    size_t getDelay() const { return delay; }
    bool hasResamplers() const { return inputResampler != nullptr; }
    const Containers::CyclicBlockData& getInputBuffer() const { return *inputBuffer; }
    const Containers::CyclicBlockData& getOutputBuffer() const { return *outputBuffer; }
    const Containers::CyclicBlockData& getEnergyCalcOutputBuffer() const { return *energyCalcOutputBuffer; }
    const DfPreprocessor& getPreprocessor() const { return *preprocessor; }
    const DfPostprocessor& getPostprocessor() const { return *postprocessor; }

private:
    void checkNetworkPorts();
    void checkOutputPorts();
    void runHop(const PerFrameConfiguration& value);

    int32_t configuredOutputRate = 0;
    std::wstring modelPath;
    const uint8_t* modelData = nullptr;
    size_t modelSize = 0;
    DfPreprocessorParams preprocessorParams;
    DfPostprocessorParams postprocessorParams;
    size_t inputRate = 0;
    size_t inputDurationMs = 0;
    size_t inputSamples = 0;
    size_t outputRate = 0;
    size_t workingRate = 0;
    size_t workingDurationMs = 0;
    size_t workingSamples = 0;
    size_t workingSamplesPerInput = 0;
    size_t step = 0;
    size_t delay = 0;
    std::unique_ptr<DfPreprocessor> preprocessor;
    std::unique_ptr<DfPostprocessor> postprocessor;
    std::unique_ptr<DSP::Resampler> inputResampler;
    std::unique_ptr<DSP::Resampler> outputResampler;
    std::unique_ptr<Containers::CyclicBlockData> inputBuffer;
    std::unique_ptr<Containers::CyclicBlockData> outputBuffer;
    std::unique_ptr<Containers::CyclicBlockData> energyCalcOutputBuffer;
    std::shared_ptr<INFER::IExecutableNetwork> network;
    std::shared_ptr<NvStats::NvStatsCalculator> statsCalculator;
    bool firstInference = true;

    NetworkLoader loader;
    // Per-frame scratch, sized once so that frames reuse their storage.
    std::vector<float> workingFrame;   // the frame at the working rate
    std::vector<float> analysisFrame;  // one hop's analysis frame
    std::vector<float> workingOutput;  // the frame's output at the working rate
    std::vector<float> output;         // the frame's output at the stream's rate
    DfInferenceResult inference;       // the last hop's network result
};

// The deep-filter network through the process-wide inference engine.
std::shared_ptr<INFER::IExecutableNetwork> loadDfNetworkFromInferenceEngine(
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration);

}  // namespace TOLVA::Audio::NoiseCancellation
