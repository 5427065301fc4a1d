#include "audio/frame_processors/nc/deep-filter-net/DfProcessor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "audio/AudioStages.h"
#include "audio/FrameArithmetic.h"
#include "audio/ModelGeometry.h"
#include "audio/ModelLimits.h"
#include "audio/SessionGeometry.h"
#include "audio/frame_processors/nc/deep-filter-net/DfFrameProcessorConfigReader.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/NetworkPorts.h"

namespace TOLVA::Audio::NoiseCancellation {

using COMMON::handleAssert;
using COMMON::QimFrameProcessingException;
using COMMON::QimInvalidConfigurationException;
using COMMON::QimInvalidParameterException;
using COMMON::QimModelLoadingException;
using COMMON::QimRuntimeErrorException;
using INFER::Tensor;
using INFER::TensorPrecision;

namespace {

constexpr const char* kFile = "tolva_nc_df_processor";
// How refusals name the document ("Invalid <model>: ...").
constexpr const char* kDeepFilterModel = "deep-filter model";
// Samples on the 16-bit scale times this are in [-1, 1).
constexpr float kSampleScale = 3.0517578125e-05f;  // 2^-15

std::string portName(const Tensor& port) { return "\"" + port.info.name + "\""; }

// A port the engine may read or write as floats: float32 elements with fixed dimensions and storage.
bool isUsableFloatPort(const Tensor& port) {
    return port.info.precision == TensorPrecision::Float32 && !port.isDynamic() &&
           (port.data != nullptr || port.info.totalNumberOfElements() == 0);
}

size_t elementCount(const Tensor& port) { return static_cast<size_t>(port.info.totalNumberOfElements()); }

}  // namespace

DfProcessor::DfProcessor(const StreamDescriptor& descriptor, const Configuration& configuration, NetworkLoader networkLoader)
    : configuredOutputRate(configuration.outputSamplingRate),
      modelPath(configuration.modelPath),
      modelData(configuration.modelData),
      modelSize(configuration.modelDataSize),
      inputRate(static_cast<size_t>(descriptor.samplingRate)),
      inputDurationMs(static_cast<size_t>(descriptor.frameDuration)),
      loader(std::move(networkLoader)) {
    inputSamples = inputRate * inputDurationMs / 1000;
    const auto networkConfiguration = readAndInitParams();
    initProcessor(descriptor);
    initInferEngine(networkConfiguration);
    statsCalculator = std::make_shared<NvStats::NvStatsCalculator>(inputDurationMs);
    preprocessor = std::make_unique<DfPreprocessor>(preprocessorParams);
    postprocessor = std::make_unique<DfPostprocessor>(postprocessorParams);

    const size_t capacity = 10 * step + 1;
    inputBuffer = std::make_unique<Containers::CyclicBlockData>(capacity);
    outputBuffer = std::make_unique<Containers::CyclicBlockData>(capacity);
    energyCalcOutputBuffer = std::make_unique<Containers::CyclicBlockData>(capacity);
    energyCalcOutputBuffer->appendZeros(delay);
    inputBuffer->appendZeros(step);
    outputBuffer->appendZeros(delay);
    firstInference = true;

    workingFrame.reserve(workingSamplesPerInput);
    analysisFrame.reserve(workingSamples);
    workingOutput.reserve(workingSamplesPerInput);
}

std::shared_ptr<INFER::ExecutableNetworkConfiguration> DfProcessor::readAndInitParams() {
    auto reader = (modelData != nullptr && modelSize != 0)
                      ? std::make_unique<DfFrameProcessorConfigReader>(modelData, modelSize)
                      : std::make_unique<DfFrameProcessorConfigReader>(modelPath);
    reader->read();
    DfConfigs configs = reader->getConfigs();
    reader.reset();

    preprocessorParams = configs.preprocessorParams;
    postprocessorParams = configs.postprocessorParams;
    workingRate = configs.generalParams.workingSampleRate;
    workingDurationMs = configs.generalParams.workingFrameDuration;
    step = configs.generalParams.step;
    outputRate = static_cast<size_t>(static_cast<int64_t>(configuredOutputRate));
    if (outputRate != inputRate) {
        throw QimInvalidConfigurationException("DfProcessor::readAndInitParams(): Input and output sample rates must be equal");
    }
    // Everything below is sized from the working rate and frame: both are checked
    // before any product of them is formed, and before any resampler, buffer or
    // network is made.
    requireWorkingRate(kDeepFilterModel, "workingSampleRate", uint64_t{workingRate});
    // Beyond this duration the frame exceeds the cap at every working rate.
    if (workingDurationMs > kDfMaxFrameLength * 1000 / kMinModelWorkingRate) {
        throw QimInvalidConfigurationException("DfProcessor::readAndInitParams(): a workingFrameDuration of " +
                                               std::to_string(workingDurationMs) + " ms is longer than " +
                                               std::to_string(kDfMaxFrameLength) + " samples");
    }
    delay = Manipulators::calcDelay(inputDurationMs, workingDurationMs, workingRate);
    workingSamples = workingDurationMs * workingRate / 1000;
    preprocessorParams.frameLength = workingSamples;
    postprocessorParams.frameLength = workingSamples;
    if (workingSamples > kDfMaxFrameLength) {
        throw QimInvalidConfigurationException("DfProcessor::readAndInitParams(): workingSamples " +
                                               std::to_string(workingSamples) + " is longer than " +
                                               std::to_string(kDfMaxFrameLength));
    }

    requireEvenAnalysisFrame(kDeepFilterModel, workingSamples, workingDurationMs, workingRate);
    // The hop loop cuts analysis frames of workingSamples samples while it waits for
    // only 2 x step of them, and overlap-adds 2 x step samples of each: the two must agree.
    if (step == 0 || workingSamples / 2 != step) {
        throw QimInvalidConfigurationException(
            "DfProcessor::readAndInitParams(): workingFrameDuration x workingSampleRate / 1000 must be equal to 2 x step "
            "(step " + std::to_string(step) + ", workingSamples " + std::to_string(workingSamples) + ")");
    }
    // Each frame reads its samples and leaves the last synthesised frame's tail of a
    // hop unread, so the output buffer must hold both hops that overlap every sample
    // it reads: the classic cleaner's allowance for a delay a little short of that
    // would run this buffer dry once per cycle of the frame pattern (32 ms frames at
    // 88.2 kHz on 10 ms frames: 2734 of 2821 samples, dry 7.14 s in).
    const size_t samplesPerFrame = inputDurationMs * workingRate / 1000;
    const size_t required = Manipulators::minimumCompleteDelay(samplesPerFrame, step);
    if (delay < required) {
        throw QimInvalidConfigurationException(
            "DfProcessor::readAndInitParams(): " +
            Manipulators::shortDelayReason(workingDurationMs, inputDurationMs, delay, required));
    }
    if (const auto fault = geometryFault({.streamRate = inputRate,
                                          .streamDurationMs = inputDurationMs,
                                          .streamSamples = inputSamples,
                                          .outputSamples = inputSamples,
                                          .workingRate = workingRate,
                                          .workingDurationMs = workingDurationMs,
                                          .workingSamplesPerInput = samplesPerFrame,
                                          .step = step,
                                          .delay = delay,
                                          .tail = step})) {
        refuseModel(kDeepFilterModel, *fault);
    }
    DfPreprocessor::validate(preprocessorParams);
    DfPostprocessor::validate(postprocessorParams);
    if (preprocessorParams.ndDf == 0) {
        refuseModel(kDeepFilterModel, "ndDf 0 gives the network no complex features.");
    }
    return configs.inferenceConfig;
}

void DfProcessor::initProcessor(const StreamDescriptor&) {
    workingSamplesPerInput = inputDurationMs * workingRate / 1000;
    if (inputRate != workingRate) {
        inputResampler = std::make_unique<DSP::Resampler>(inputSamples, workingSamplesPerInput, DSP::Resampler::Mono,
                                                          DSP::ResamplerInterface::Medium);
        outputResampler = std::make_unique<DSP::Resampler>(workingSamplesPerInput, inputSamples, DSP::Resampler::Mono,
                                                           DSP::ResamplerInterface::Medium);
    }
}

void DfProcessor::initInferEngine(const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
    if (!loader) {
        throw QimModelLoadingException("DfProcessor::initInferEngine(): Failed to load network: no network loader");
    }
    try {
        network = loader(configuration);
    } catch (const COMMON::QimException& e) {
        throw QimModelLoadingException(std::string("DfProcessor::initInferEngine(): Failed to load network: ") + e.what());
    }
    if (!network) {
        throw QimModelLoadingException("DfProcessor::initInferEngine(): Failed to load network: no network was returned");
    }
    checkNetworkPorts();
}

// The ports the engine writes are checked once here; the outputs, whose shapes an
// evaluation may still set (open dimensions), after each evaluation.
void DfProcessor::checkNetworkPorts() {
    const std::string prefix = "DfProcessor::initInferEngine(): ";
    const auto& inputs = network->getInputs();
    const auto& outputs = network->getOutputs();
    if (inputs.size() < 2 || outputs.size() < 2) {
        throw QimModelLoadingException(prefix + "the network needs at least two inputs and two outputs, it has " +
                                       std::to_string(inputs.size()) + " and " + std::to_string(outputs.size()));
    }
    if (outputs.size() < inputs.size()) {
        throw QimModelLoadingException(prefix + "the network needs an output for every input, it has " +
                                       std::to_string(inputs.size()) + " inputs and " + std::to_string(outputs.size()) +
                                       " outputs");
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!isUsableFloatPort(inputs[i])) {
            throw QimModelLoadingException(prefix + "input " + std::to_string(i) + " (" + portName(inputs[i]) +
                                           ") must be a float32 tensor with fixed dimensions");
        }
    }
    // Every hop writes the features at the front of the two feature ports; a port may
    // hold more, and what lies beyond the features is zero from now on (nothing else
    // writes there, and ONNX Runtime leaves a new tensor's memory as it found it).
    const size_t logCount = workingSamples / 2 + 1;
    const size_t complexCount = 2 * preprocessorParams.ndDf;
    const auto requireFeatures = [&](size_t i, size_t features, const char* what) {
        if (elementCount(inputs[i]) < features) {
            throw QimModelLoadingException(prefix + "input " + std::to_string(i) + " (" + portName(inputs[i]) +
                                           ") holds " + std::to_string(elementCount(inputs[i])) +
                                           " elements, fewer than the " + std::to_string(features) + " " + what);
        }
        std::fill_n(static_cast<float*>(inputs[i].data), elementCount(inputs[i]), 0.0f);
    };
    requireFeatures(0, logCount, "log features");
    requireFeatures(1, complexCount, "complex features");
    // Outputs whose dimensions the model fixes are checked now; open ones are given
    // their size once, and each evaluation's outputs are checked again.
    const auto requireOutputCount = [&](size_t i, size_t expected, const std::string& what) {
        if (outputs[i].isDynamic()) {
            INFER::fitOutputPort(*network, i, expected, what, "deep-filter model");
        } else if (elementCount(outputs[i]) != expected) {
            throw QimModelLoadingException(prefix + "output " + std::to_string(i) + " (" + portName(outputs[i]) +
                                           ") holds " + std::to_string(elementCount(outputs[i])) + " elements, not the " +
                                           std::to_string(expected) + " " + what);
        }
    };
    requireOutputCount(0, logCount, "mask gains");
    requireOutputCount(1, 2 * postprocessorParams.dfOrder * postprocessorParams.numFreqs,
                       "filter coefficients of 2 x dfOrder x numFreqs");
    for (size_t i = 2; i < inputs.size(); ++i) {
        requireOutputCount(i, elementCount(inputs[i]), "of input " + std::to_string(i));
    }
}

void DfProcessor::checkOutputPorts() {
    const auto& inputs = network->getInputs();
    const auto& outputs = network->getOutputs();
    // Outputs beyond the recurrent ones are not read.
    for (size_t i = 0; i < inputs.size() && i < outputs.size(); ++i) {
        if (!isUsableFloatPort(outputs[i])) {
            throw QimFrameProcessingException("DfProcessor::infer(): output " + std::to_string(i) + " (" +
                                              portName(outputs[i]) + ") must be a float32 tensor with fixed dimensions");
        }
    }
    // An open output's shape follows the data: each run must still give what the
    // engine reads.
    const size_t expected[] = {workingSamples / 2 + 1, 2 * postprocessorParams.dfOrder * postprocessorParams.numFreqs};
    for (size_t i = 0; i < 2; ++i) {
        if (elementCount(outputs[i]) != expected[i]) {
            throw QimFrameProcessingException("DfProcessor::infer(): output " + std::to_string(i) + " (" +
                                              portName(outputs[i]) + ") holds " +
                                              std::to_string(elementCount(outputs[i])) + " elements, not " +
                                              std::to_string(expected[i]));
        }
    }
}

const DfInferenceResult& DfProcessor::infer(const std::vector<float>& logFeatures,
                                            const std::vector<float>& complexFeatures) {
    auto& inputs = network->getInputs();
    auto& outputs = network->getOutputs();
    // The features fill the front of ports checked at open to hold at least them.
    std::memcpy(inputs[0].data, logFeatures.data(), logFeatures.size() * sizeof(float));
    std::memcpy(inputs[1].data, complexFeatures.data(), complexFeatures.size() * sizeof(float));

    if (inputs.size() >= 3) {
        if (firstInference) {
            firstInference = false;
            for (size_t i = 2; i < inputs.size(); ++i) {
                std::fill_n(static_cast<float*>(inputs[i].data), elementCount(inputs[i]), 0.0f);
            }
        } else {
            for (size_t i = 2; i < inputs.size(); ++i) {
                if (outputs[i].info.totalNumberOfElements() != inputs[i].info.totalNumberOfElements()) {
                    handleAssert("DfProcessor::infer(): input tensor size must be equal to output tensor size", kFile, 311,
                                 "infer");
                }
                std::memcpy(inputs[i].data, outputs[i].data, elementCount(inputs[i]) * sizeof(float));
            }
        }
    } else {
        firstInference = false;
    }

    network->evaluate();
    checkOutputPorts();

    DfInferenceResult& result = inference;
    const auto* mask = static_cast<const float*>(outputs[0].data);
    const auto* coefs = static_cast<const float*>(outputs[1].data);
    // What is not finite would reach the output and the filter's tap history.
    INFER::requireFiniteOutput(outputs[0], mask, elementCount(outputs[0]), "DfProcessor::infer()");
    INFER::requireFiniteOutput(outputs[1], coefs, elementCount(outputs[1]), "DfProcessor::infer()");
    result.mask.assign(mask, mask + elementCount(outputs[0]));
    const size_t pairs = elementCount(outputs[1]) / 2;
    result.dfCoefs.resize(pairs);
    for (size_t k = 0; k < pairs; ++k) {
        result.dfCoefs[k] = std::complex<float>(coefs[2 * k], coefs[2 * k + 1]);
    }
    return result;
}

const std::vector<float>& DfProcessor::process(std::vector<float>& frame, PerFrameConfiguration& value) {
    if (frame.size() != inputSamples) {
        throw QimInvalidParameterException("DfProcessor::process(): Invalid frame size.");
    }
    if (inputResampler) {
        if (inputResampler->resample(frame, workingFrame) <= 0) {
            throw QimRuntimeErrorException("DfProcessor::process(): Failed to resample input audio frame.");
        }
    } else {
        workingFrame.assign(frame.begin(), frame.end());
    }
    // NaN becomes 0: the input buffer, the energy history and the network's state
    // would keep it. The caller hands over finite samples; a resampler's overflow of
    // huge ones is what remains to catch here.
    Audio::Manipulators::clampToFiniteInPlace(workingFrame, Audio::Manipulators::kClampLower,
                                              Audio::Manipulators::kClampUpper);
    inputBuffer->append(workingFrame);

    const size_t span = 2 * step;
    if (!value.skipStats) {
        statsCalculator->resetEnergies();
        if (inputBuffer->size() >= span) {
            statsCalculator->resetSumEnergies();
        }
        // Frames without statistics move only the output buffer, and with a hop count
        // that varies from frame to frame the two buffers then hold different amounts.
        // Both are overlap-added at one offset, so the full-suppression buffer, whose
        // contents are stale by now, restarts as silence of the output buffer's length.
        if (energyCalcOutputBuffer->size() != outputBuffer->size()) {
            energyCalcOutputBuffer->advance(energyCalcOutputBuffer->size());
            energyCalcOutputBuffer->appendZeros(outputBuffer->size());
        }
    }

    while (inputBuffer->size() >= span) {
        runHop(value);
    }

    if (outputBuffer->size() < step + workingSamplesPerInput) {
        handleAssert("invalid output buffer size", kFile, 224, "process");
    }
    workingOutput.assign(outputBuffer->data(), outputBuffer->data() + workingSamplesPerInput);
    outputBuffer->advance(workingSamplesPerInput);

    if (!value.skipStats) {
        if (energyCalcOutputBuffer->size() < workingSamplesPerInput + step) {
            handleAssert("invalid energy calculation output buffer size", kFile, 236, "process");
        }
        energyCalcOutputBuffer->advance(workingSamplesPerInput);
        statsCalculator->getStats().csdProbability = -1.0;
        statsCalculator->updateStats(value.publishStats);
    }

    if (outputResampler) {
        if (outputResampler->resample(workingOutput, output) <= 0) {
            throw QimRuntimeErrorException("DfProcessor::process(): Failed to resample output audio frame.");
        }
        return output;
    }
    return workingOutput;
}

void DfProcessor::runHop(const PerFrameConfiguration& value) {
    analysisFrame.assign(inputBuffer->data(), inputBuffer->data() + workingSamples);
    // Each stage's result lives in that stage until its next call; the network's mask is
    // the processor's own and may be changed in place by the post-processor.
    const DfFeatures& features = preprocessor->process(analysisFrame);
    infer(features.logFeatures, features.complexFeatures);
    const DfPostprocessorResult& synthesis = postprocessor->process(
        features.spectrum, inference.mask, inference.dfCoefs, value.bypass, value.suppressionLevel, value.skipStats);

    const size_t span = 2 * step;
    // The delay (at least step) keeps step samples in the output buffer between
    // frames, so after this append it holds the span that the frame is added onto.
    outputBuffer->appendZeros(step);
    if (value.skipStats) {
        float* out = outputBuffer->data() + (outputBuffer->size() - span);
        for (size_t j = 0; j < span; ++j) {
            out[j] += synthesis.postProcessed[j];
        }
    } else {
        if (synthesis.postProcessedForEnergyCalc.empty()) {
            handleAssert("Invalid postProcessedForEnergyCalc size", kFile, 183, "process");
        }
        energyCalcOutputBuffer->appendZeros(step);
        const size_t offset = outputBuffer->size() - span;
        float* energy = energyCalcOutputBuffer->data() + offset;
        float* out = outputBuffer->data() + offset;
        for (size_t j = 0; j < span; ++j) {
            energy[j] += synthesis.postProcessedForEnergyCalc[j];
            out[j] += synthesis.postProcessed[j];
        }

        // The hop's first step samples have both overlapping frames added: the voice
        // is the full-suppression estimate, the noise what it leaves of the input.
        const float* input = inputBuffer->data();
        double voice = 0.0;
        double noise = 0.0;
        for (size_t j = 0; j < step; ++j) {
            const float v = energy[j] * kSampleScale;
            voice += static_cast<double>(v) * static_cast<double>(v);
            const float d = (input[j] - energy[j]) * kSampleScale;
            noise += static_cast<double>(d) * static_cast<double>(d);
        }
        NvStats::Stats& current = statsCalculator->getStats();
        current.voiceLevel = voice / static_cast<double>(step);
        current.noiseLevel = noise / static_cast<double>(step);
        statsCalculator->updateSumStats();
    }
    inputBuffer->advance(step);
}

const NvStats::Stats& DfProcessor::getStats() const { return statsCalculator->getStats(); }

}  // namespace TOLVA::Audio::NoiseCancellation
