#pragma once

#include <memory>

#include "sdk/FrameProcessor.h"
#include "sdk/NoiseCancellationTypes.h"
#include "sdk/SdkConfig.h"
#include "sdk/StreamConfig.h"

namespace TOLVA {

// Builds a complete, disabled frame processor. Only the four specialisations
// below exist; the library of frame processors linked into the program defines
// them, so the SDK object does not depend on which processors are built in.
template <typename T, typename SD, typename Configuration, typename Supplier, typename Handler>
std::shared_ptr<FrameProcessorWithStreamDescriptor<T, SD>> createFrameProcessor(const SdkConfig& sdkConfig,
                                                                                const SD& descriptor,
                                                                                const Configuration& configuration,
                                                                                std::shared_ptr<Supplier> supplier,
                                                                                std::shared_ptr<Handler> handler);

// The form without a per-frame supplier, for processors that take none (the
// ringtone detector); its specialisations are declared with those processors.
template <typename T, typename SD, typename Configuration, typename Handler>
std::shared_ptr<FrameProcessorWithStreamDescriptor<T, SD>> createFrameProcessor(const SdkConfig& sdkConfig,
                                                                                const SD& descriptor,
                                                                                const Configuration& configuration,
                                                                                std::shared_ptr<Handler> handler);

// Sets up, once and ahead of the first model, what the processors' network runtimes
// would otherwise set up when their first model loads, for the exit gate's sake (see
// its definition). Defined by the library of frame processors, like the factories.
void settleFrameProcessorRuntimes() noexcept;

#define TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(T, Mode)                                                        \
    template <>                                                                                               \
    std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>>                           \
    createFrameProcessor<T, Audio::StreamDescriptor, Audio::Mode::Configuration,                              \
                         Audio::Mode::PerFrameConfigurationSupplier,                                          \
                         Audio::NoiseCancellation::ResultHandlerWithStats<T>>(                                \
        const SdkConfig& sdkConfig, const Audio::StreamDescriptor& descriptor,                                \
        const Audio::Mode::Configuration& configuration,                                                      \
        std::shared_ptr<Audio::Mode::PerFrameConfigurationSupplier> supplier,                                 \
        std::shared_ptr<Audio::NoiseCancellation::ResultHandlerWithStats<T>> handler)

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(short, NoiseCancellation);
TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(float, NoiseCancellation);
TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(short, RTExclusiveNC);
TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(float, RTExclusiveNC);

}  // namespace TOLVA
