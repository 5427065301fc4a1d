/*
 * Builds noise-cancellation processors for short and float samples as explicit specialisations of
 * createFrameProcessor. The forms that take a supplier construct the processor through
 * makeProcessor; the forms without one call these with a null supplier, so there is a single
 * construction path. The processor's constructor checks the handler and the output rate and loads
 * the model, so a factory call does file work and lets the constructor's exceptions reach the
 * caller.
 */
#include "audio/frame_processors/nc/NcProcessorFactories.h"

#include <utility>

#include "audio/frame_processors/nc/NcEngines.h"
#include "audio/frame_processors/nc/NoiseCancellationProcessor.h"

namespace TOLVA {

namespace NC = Audio::NoiseCancellation;

namespace {

// T has to be named by the caller because no argument fixes it, while RH is deduced from the
// handler and so decides whether the processor fills in statistics.
template <typename T, typename RH>
std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>> makeProcessor(
    const Audio::StreamDescriptor& descriptor, const NC::Configuration& configuration,
    std::shared_ptr<NC::PerFrameConfigurationSupplier> supplier, std::shared_ptr<RH> handler) {
    return std::make_shared<NC::Processor<T, RH>>(descriptor, configuration, std::move(supplier), std::move(handler));
}

}  // namespace

// The settings of the SDK object are not used by this processor.
TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(short, NoiseCancellation) {
    (void)sdkConfig;
    return makeProcessor<short>(descriptor, configuration, std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(float, NoiseCancellation) {
    (void)sdkConfig;
    return makeProcessor<float>(descriptor, configuration, std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_NC_FACTORY_WITH_SUPPLIER(short, ResultHandler) {
    (void)sdkConfig;
    return makeProcessor<short>(descriptor, configuration, std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_NC_FACTORY_WITH_SUPPLIER(float, ResultHandler) {
    (void)sdkConfig;
    return makeProcessor<float>(descriptor, configuration, std::move(supplier), std::move(handler));
}

// The forms without a supplier forward to the ones with an empty supplier.
#define TOLVA_DEFINE_NC_FACTORY_WITHOUT_SUPPLIER(T, RH)                                                     \
    TOLVA_DECLARE_NC_FACTORY_WITHOUT_SUPPLIER(T, RH) {                                                      \
        return createFrameProcessor<T, Audio::StreamDescriptor, NC::Configuration,                          \
                                    NC::PerFrameConfigurationSupplier, NC::RH<T>>(sdkConfig, descriptor,    \
                                                                                  configuration, nullptr,   \
                                                                                  std::move(handler));      \
    }

// With the null supplier, process() falls back to its built-in default frame value for each frame.
TOLVA_DEFINE_NC_FACTORY_WITHOUT_SUPPLIER(short, ResultHandlerWithStats)
TOLVA_DEFINE_NC_FACTORY_WITHOUT_SUPPLIER(float, ResultHandlerWithStats)
TOLVA_DEFINE_NC_FACTORY_WITHOUT_SUPPLIER(short, ResultHandler)
TOLVA_DEFINE_NC_FACTORY_WITHOUT_SUPPLIER(float, ResultHandler)

}  // namespace TOLVA
