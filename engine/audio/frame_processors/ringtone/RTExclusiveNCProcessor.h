#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "audio/frame_processors/nc/NcProcessorFactories.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionProcessor.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionTypes.h"
#include "common/QimException.h"
#include "sdk/FrameProcessor.h"
#include "sdk/FrameProcessorFactory.h"
#include "sdk/InheritedLambda.h"
#include "sdk/NoiseCancellationTypes.h"
#include "sdk/SdkConfig.h"
#include "sdk/StreamConfig.h"

namespace TOLVA::Audio::RTExclusiveNC {

template <typename T>
using ChildProcessor = std::shared_ptr<FrameProcessorWithStreamDescriptor<T, StreamDescriptor>>;

// Makes the two children through the factories of the processor libraries linked
// next to this one. Tests put children of their own in its place.
template <typename T, typename RH>
struct FactoryChildren {
    static ChildProcessor<T> makeRingtone(const SdkConfig& sdkConfig, const StreamDescriptor& descriptor,
                                          const RingtoneDetection::Configuration& configuration,
                                          std::shared_ptr<RingtoneDetection::ResultHandler> handler) {
        return createFrameProcessor<T, StreamDescriptor, RingtoneDetection::Configuration,
                                    RingtoneDetection::ResultHandler>(sdkConfig, descriptor, configuration,
                                                                      std::move(handler));
    }

    static ChildProcessor<T> makeNc(const SdkConfig& sdkConfig, const StreamDescriptor& descriptor,
                                    const NoiseCancellation::Configuration& configuration,
                                    std::shared_ptr<NoiseCancellation::PerFrameConfigurationSupplier> supplier,
                                    std::shared_ptr<RH> handler) {
        return createFrameProcessor<T, StreamDescriptor, NoiseCancellation::Configuration,
                                    NoiseCancellation::PerFrameConfigurationSupplier, RH>(
            sdkConfig, descriptor, configuration, std::move(supplier), std::move(handler));
    }
};

// Cleans a stream like the noise-cancellation processor but lets frames in which a
// ringtone is heard pass without the noise mask. It does no signal processing of
// its own: per frame the ringtone detector runs first and its probability becomes
// the `bypass` flag that the noise-cancellation child reads from its supplier. The
// cleaned frame reaches the caller only through the noise-cancellation child.
//
// The children's callbacks point into this object, so it is built on the heap by
// the factory and never copied or moved (the base forbids copies).
template <typename T, typename RH, typename Children = FactoryChildren<T, RH>>
class Processor final : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, short>);
    static_assert(std::is_same_v<RH, NoiseCancellation::ResultHandler<T>> ||
                  std::is_same_v<RH, NoiseCancellation::ResultHandlerWithStats<T>>);

public:
    Processor(const SdkConfig& config, const StreamDescriptor& descriptor, const Configuration& configuration,
              std::shared_ptr<PerFrameConfigurationSupplier> supplier, std::shared_ptr<RH> resultHandler)
        : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor),
          supplier(std::move(supplier)),
          ringtoneThreshold(configuration.ringtoneThreshold) {
        // The noise-cancellation child hands every frame to this handler; refusing
        // an empty one here keeps a bad caller from crashing on the first frame.
        if (!resultHandler) {
            throw COMMON::QimInvalidParameterException("RTExclusiveNC: Processor::Processor: Empty result handler.");
        }

        auto ringtoneHandler = makeRingtoneHandler();
        ringtoneProcessor = Children::makeRingtone(
            config, descriptor,
            RingtoneDetection::Configuration{configuration.ringtoneModelPath, configuration.ringtoneModelData,
                                             configuration.ringtoneModelDataSize},
            std::move(ringtoneHandler));

        auto ncSupplier = makeNcSupplier();
        ncProcessor = Children::makeNc(
            config, descriptor,
            NoiseCancellation::Configuration{configuration.outputSamplingRate, configuration.ncModelPath,
                                             configuration.ncModelData, configuration.ncModelDataSize},
            std::move(ncSupplier), std::move(resultHandler));
    }

    void finalize() override {
        ringtoneProcessor->finalize();
        ncProcessor->finalize();
    }

    // The detector runs first and sets `bypass` (and, with a supplier, the level);
    // then the supplier's flags are copied and the noise-cancellation child runs.
    void process(const std::vector<T>& frame) override {
        ringtoneProcessor->process(frame);
        if (supplier) {
            const PerFrameConfiguration value = supplier->supply();
            frameConfiguration.skipStats = value.skipStats;
            frameConfiguration.backgroundSpeakerFixEnabled = value.backgroundSpeakerFixEnabled;
            frameConfiguration.publishStats = value.publishStats;
        }
        ncProcessor->process(frame);
    }

    void updateStreamDescriptor(const StreamDescriptor& descriptor) override {
        ringtoneProcessor->updateStreamDescriptor(descriptor);
        ncProcessor->updateStreamDescriptor(descriptor);
    }

private:
    std::shared_ptr<RingtoneDetection::ResultHandler> makeRingtoneHandler() {
        auto callable = [configuration = &frameConfiguration, threshold = ringtoneThreshold,
                         source = &supplier](float probability) {
            // Strictly above the threshold; a NaN probability never is.
            configuration->bypass = probability > threshold;
            if (*source) {
                configuration->suppressionLevel = (*source)->supply().suppressionLevel;
            }
        };
        return std::make_shared<InheritedLambdaForHandler<RingtoneDetection::ResultHandler, float, decltype(callable)>>(
            std::move(callable));
    }

    std::shared_ptr<NoiseCancellation::PerFrameConfigurationSupplier> makeNcSupplier() {
        auto callable = [configuration = &frameConfiguration]() { return *configuration; };
        return std::make_shared<
            InheritedLambdaForSupplier<NoiseCancellation::PerFrameConfigurationSupplier, decltype(callable)>>(
            std::move(callable));
    }

    // Members are destroyed in reverse: the noise-cancellation child, the ringtone
    // child (each with the callback it owns), then the supplier reference.
    std::shared_ptr<PerFrameConfigurationSupplier> supplier;
    // Statistics are computed unless the supplier says otherwise.
    NoiseCancellation::PerFrameConfigurationSupplier::value_type frameConfiguration{false, false, false, false,
                                                                                    100.0f};
    float ringtoneThreshold;
    ChildProcessor<T> ringtoneProcessor;
    ChildProcessor<T> ncProcessor;
};

// Builds the processor on the heap; a failing construction leaves nothing behind.
template <typename T, typename RH, typename Children = FactoryChildren<T, RH>>
ChildProcessor<T> makeProcessor(const SdkConfig& config, const StreamDescriptor& descriptor,
                                const Configuration& configuration,
                                std::shared_ptr<PerFrameConfigurationSupplier> supplier,
                                std::shared_ptr<RH> resultHandler) {
    return ChildProcessor<T>(
        new Processor<T, RH, Children>(config, descriptor, configuration, std::move(supplier), std::move(resultHandler)));
}

}  // namespace TOLVA::Audio::RTExclusiveNC
