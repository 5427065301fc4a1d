#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/AudioStages.h"
#include "audio/frame_processors/nc/CleanerLimits.h"
#include "audio/frame_processors/nc/NcChains.h"
#include "audio/frame_processors/nc/NcParams.h"
#include "audio/frame_processors/nc/NcProcessorSetup.h"
#include "audio/frame_processors/nc/NvStats.h"
#include "audio/frame_processors/nc/ResultStats.h"
#include "common/QimException.h"
#include "sdk/FrameProcessor.h"
#include "sdk/NoiseCancellationTypes.h"
#include "sdk/StreamConfig.h"

namespace TOLVA::Audio::NoiseCancellation {

// The engines of the product (main cleaner chain and deep-filter engine); complete in
// NcEngines.h. Tests give the processor engines of their own.
struct NcEngines;

// The frame processor of a noise-cancellation session. While it is constructed it
// opens the model container, chooses the classic engine (a chain around the main
// cleaner) or the deep-filter engine and builds it, so all file reading and network
// loading happen before the first frame. Each process call cleans one frame on the
// caller's thread and hands it, with statistics when RH carries them, to the handler.
//
// Engines provides DeepFilter (constructed from the descriptor and the configuration,
// process(frame, value) and getStats()) and getNCManipulators<In>(params, config, nc,
// vad, csd) giving the frame and statistics stages.
template <typename T, typename RH, typename Engines = NcEngines>
class Processor final : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, short>);
    static constexpr bool withStats = std::is_same_v<RH, ResultHandlerWithStats<T>>;
    static_assert(withStats || std::is_same_v<RH, ResultHandler<T>>);

public:
    using Frame = std::vector<T>;
    using FrameValue = PerFrameConfigurationSupplier::value_type;
    using DeepFilter = typename Engines::DeepFilter;

    Processor(const StreamDescriptor& descriptor, const Configuration& configuration,
              std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<RH> handler)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor),
          handler(std::move(handler)),
          supplier(std::move(supplier)) {
        // Every frame goes to the handler, and the output rate sizes the engines'
        // output stages: both are refused before the model is opened.
        if (!this->handler) {
            throw COMMON::QimInvalidParameterException("Processor<StreamDataType>::Processor: Invalid result handler.");
        }
        if (!isSupportedSamplingRate(configuration.outputSamplingRate)) {
            throw COMMON::QimInvalidConfigurationException(
                "Processor<StreamDataType>::Processor: Invalid configuration: output rate " +
                std::to_string(configuration.outputSamplingRate) + " Hz is not a supported rate.");
        }
        isDeepFilterNet = readIsDeepFilterNet(configuration);
        if (isDeepFilterNet) {
            // The deep-filter engine opens the container itself.
            dfProcessor = std::make_unique<DeepFilter>(descriptor, configuration);
        } else {
            initProcessor(descriptor, configuration);
        }
    }

    void process(const Frame& frame) override {
        FrameValue value{false, true, false, false, 100.0f};
        if (supplier) {
            value = supplier->supply();
        }
        if constexpr (withStats) {
            result.stats = Stats{};
        }
        if (isDeepFilterNet) {
            processDeepFilter(frame, value);
        } else {
            processClassic(frame, value);
        }
        handler->handle(result);
    }

private:
    void initProcessor(const StreamDescriptor& descriptor, const Configuration& configuration) {
        const auto loader = openNcConfigLoader(configuration);
        loader->read();
        const NCConfiguration& ncConfig = loader->getNcConfig();
        Manipulators::validateCleanerRates(ncConfig);
        params = makeNcParams(descriptor, configuration, ncConfig);
        const auto csd = loader->getCsdInferConfig();
        const auto vad = loader->getVadInferConfig();
        const auto nc = loader->getNcInferConfig();
        // The cleaner keeps its own copy of the configuration and the network
        // configurations, so the loader goes when this returns.
        std::tie(frameChain, statsChain) = Engines::template getNCManipulators<Frame>(params, ncConfig, nc, vad, csd);
    }

    void processClassic(const Frame& frame, const FrameValue& value) {
        if (frame.size() != params.inputSamples) {
            throw COMMON::QimException(
                "ERROR input dataSize or output dataSize is wrong \n input size must be " +
                    std::to_string(params.inputSamples),
                "tolva_noisecancellationprocessor", 199, "process");
        }
        // The chain runs on a moved copy of the frame and hands back the cleaned frame
        // in a buffer of its own; the previous result's buffer takes the next copy, so
        // warm frames reuse the same few buffers.
        work.assign(frame.begin(), frame.end());
        // Both arguments moved: a chain takes the moving path only when every input is.
        std::optional<Frame> cleaned = frameChain.call(std::move(work), FrameValue(value));
        Frame& out = outputFrame();
        out.swap(cleaned.value());
        work = std::move(*cleaned);
        if constexpr (withStats) {
            if (!value.skipStats) {
                fillResultHandlerStatsByNvStats<T>(result, *statsChain.call(0).value());
            }
        }
    }

    // The deep-filter engine works on floats at 16-bit scale and takes frames of any
    // length; its own checks apply. Scratch buffers keep warm frames from allocating
    // here beyond what the engine returns. The engine's resampler and histories keep
    // what they are given, so float samples that are not finite (or overflow on
    // scaling) become the clamp bound of their sign, NaN 0, in the scaling pass.
    void processDeepFilter(const Frame& frame, FrameValue& value) {
        namespace Stages = Audio::Manipulators;
        dfInput.assign(frame.begin(), frame.end());
        if constexpr (std::is_same_v<T, float>) {
            Stages::scaleToFiniteInPlace(dfInput, Stages::kUpscaleFactor, Stages::kClampLower, Stages::kClampUpper);
        }
        // The engine may hand out its own output buffer: it is read, not kept.
        const std::vector<float>& cleaned = dfProcessor->process(dfInput, value);
        Frame& out = outputFrame();
        // A sample that is not finite fails the frame before it is converted.
        if constexpr (std::is_same_v<T, float>) {
            // Scaled, then clamped to the float range.
            out.assign(cleaned.begin(), cleaned.end());
            Stages::scaleInPlace(out, Stages::kDownscaleFactor);
            Stages::clampOrFailInPlace(out, -1.0f, 1.0f);
        } else {
            // Clamped to 16 bits, then truncated toward zero; the input's scratch, read
            // by now, holds the clamped samples.
            dfInput.assign(cleaned.begin(), cleaned.end());
            Stages::clampOrFailInPlace(dfInput, Stages::kClampLower, Stages::kClampUpper);
            Stages::toInt16Truncated(dfInput, out);
        }
        if constexpr (withStats) {
            if (!value.skipStats) {
                fillResultHandlerStatsByNvStats<T>(result, dfProcessor->getStats());
            }
        }
    }

    Frame& outputFrame() {
        if constexpr (withStats) {
            return result.frame;
        } else {
            return result;
        }
    }

    std::shared_ptr<RH> handler;
    std::shared_ptr<PerFrameConfigurationSupplier> supplier;
    Manipulators::Params params{};
    Manipulators::NcFrameStage<Frame> frameChain;
    Manipulators::CleanerStatsStage statsChain;
    bool isDeepFilterNet = false;
    // Members go in reverse order: the engine, then the stages, the supplier and
    // the handler.
    std::unique_ptr<DeepFilter> dfProcessor;
    // Per-frame scratch, reused between frames.
    typename RH::value_type result{};
    Frame work;
    std::vector<float> dfInput;
};

}  // namespace TOLVA::Audio::NoiseCancellation
