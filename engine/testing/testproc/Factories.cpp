/*
 * Builds test processors for noise cancellation and for the ringtone-exclusive mode, with short or
 * float samples. Each factory forwards to one of two templates, which load the model text, wrap
 * the supplier in a callable and hand both to a TestProcessor. The processor invokes that callable
 * once for each frame of the right length, so per-frame settings are decided there and not at
 * construction.
 */
#include "sdk/FrameProcessorFactory.h"
#include "testing/testproc/TestProbe.h"
#include "testing/testproc/TestProcessor.h"

namespace TOLVA {

namespace {

namespace NC = Audio::NoiseCancellation;
namespace RT = Audio::RTExclusiveNC;

template <typename T>
std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>> makeNc(
    const Audio::StreamDescriptor& descriptor, const NC::Configuration& configuration,
    std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier, std::shared_ptr<NC::ResultHandlerWithStats<T>> handler) {
    const auto model = Testing::TestModel::load(configuration.modelPath, configuration.modelData,
                                                configuration.modelDataSize);
    // The wait happens before the processor exists, so a held construction shows up in heldLoads
    // but not yet in constructed.
    if (model.hold) Testing::TestProbe::getInstance().holdLoad();
    // The lambda holds its own shared_ptr, which keeps the supplier alive as long as the
    // processor. With no supplier, frames get the default configuration.
    auto source = [supplier]() { return supplier ? supplier->supply() : NC::PerFrameConfiguration{}; };
    return std::make_shared<Testing::TestProcessor<T>>(descriptor, model, configuration.outputSamplingRate, source,
                                                       std::move(handler));
}

template <typename T>
std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>> makeRt(
    const Audio::StreamDescriptor& descriptor, const RT::Configuration& configuration,
    std::shared_ptr<RT::PerFrameConfigurationSupplier> supplier, std::shared_ptr<NC::ResultHandlerWithStats<T>> handler) {
    // Only the probability is taken from the ringtone model; gain, injected failures and
    // statistics come from the second model. Both are loaded before the probe is touched, so an
    // unusable model leaves the observation unchanged.
    const auto ringtone = Testing::TestModel::load(configuration.ringtoneModelPath, configuration.ringtoneModelData,
                                                   configuration.ringtoneModelDataSize);
    const auto model =
        Testing::TestModel::load(configuration.ncModelPath, configuration.ncModelData, configuration.ncModelDataSize);
    const float threshold = configuration.ringtoneThreshold;
    const float probability = ringtone.ringtoneProbability;
    // The flag stays set until the probe is reset, since makeNc does not clear it.
    Testing::TestProbe::getInstance().update([threshold](Testing::Observation& o) {
        o.ringtoneMode = true;
        o.ringtoneThreshold = threshold;
    });
    // Probability and threshold are copied, so the bypass decision is the same for the processor's
    // whole life: 0.75 against a threshold of 0.5 bypasses the frames, while 0.5 against 0.5 does
    // not.
    auto source = [supplier, threshold, probability]() {
        const RT::PerFrameConfiguration rt = supplier ? supplier->supply() : RT::PerFrameConfiguration{};
        Testing::TestProbe::getInstance().update([&rt](Testing::Observation& o) { o.rtValue = rt; });
        // Strictly above; NaN never is.
        return NC::PerFrameConfiguration{probability > threshold, rt.skipStats, rt.backgroundSpeakerFixEnabled,
                                         rt.publishStats, rt.suppressionLevel};
    };
    return std::make_shared<Testing::TestProcessor<T>>(descriptor, model, configuration.outputSamplingRate, source,
                                                       std::move(handler));
}

}  // namespace

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(short, NoiseCancellation) {
    (void)sdkConfig;
    return makeNc<short>(descriptor, configuration, std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(float, NoiseCancellation) {
    (void)sdkConfig;
    return makeNc<float>(descriptor, configuration, std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(short, RTExclusiveNC) {
    (void)sdkConfig;
    return makeRt<short>(descriptor, configuration, std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(float, RTExclusiveNC) {
    (void)sdkConfig;
    return makeRt<float>(descriptor, configuration, std::move(supplier), std::move(handler));
}

// The test processor runs no network.
void settleFrameProcessorRuntimes() noexcept {}

}  // namespace TOLVA
