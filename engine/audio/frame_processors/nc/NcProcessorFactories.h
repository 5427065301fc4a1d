/*
 * Declares explicit specialisations of createFrameProcessor through two macros, one for the
 * parameter list with a supplier and one for the list without. Each macro yields a bare function
 * header, so the same text serves as a declaration when a semicolon follows and as a definition
 * when a body follows, which keeps the signatures identical. Code that calls one of these forms
 * must see this header first, because a specialisation has to be declared before a use that would
 * instantiate the primary template.
 */
#pragma once

#include <memory>

#include "sdk/FrameProcessorFactory.h"

// The noise-cancellation factories beyond the two the processor registry calls
// (declared with the registry): without statistics, and without a supplier.
namespace TOLVA {

// RH is the bare name of a handler template: ResultHandler with float becomes
// Audio::NoiseCancellation::ResultHandler<float>. The parameter names come from the macro, so a
// body after it can use supplier and handler.
#define TOLVA_DECLARE_NC_FACTORY_WITH_SUPPLIER(T, RH)                                                            \
    template <>                                                                                                  \
    std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>>                              \
    createFrameProcessor<T, Audio::StreamDescriptor, Audio::NoiseCancellation::Configuration,                    \
                         Audio::NoiseCancellation::PerFrameConfigurationSupplier, Audio::NoiseCancellation::RH<T>>( \
        const SdkConfig& sdkConfig, const Audio::StreamDescriptor& descriptor,                                   \
        const Audio::NoiseCancellation::Configuration& configuration,                                            \
        std::shared_ptr<Audio::NoiseCancellation::PerFrameConfigurationSupplier> supplier,                       \
        std::shared_ptr<Audio::NoiseCancellation::RH<T>> handler)

// The supplier type is missing from the template arguments as well as from the parameters, so
// callers that name the arguments explicitly must leave it out too.
#define TOLVA_DECLARE_NC_FACTORY_WITHOUT_SUPPLIER(T, RH)                                                          \
    template <>                                                                                                  \
    std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>>                              \
    createFrameProcessor<T, Audio::StreamDescriptor, Audio::NoiseCancellation::Configuration,                    \
                         Audio::NoiseCancellation::RH<T>>(const SdkConfig& sdkConfig,                            \
                                                          const Audio::StreamDescriptor& descriptor,             \
                                                          const Audio::NoiseCancellation::Configuration& configuration, \
                                                          std::shared_ptr<Audio::NoiseCancellation::RH<T>> handler)

TOLVA_DECLARE_NC_FACTORY_WITH_SUPPLIER(short, ResultHandler);
TOLVA_DECLARE_NC_FACTORY_WITH_SUPPLIER(float, ResultHandler);
TOLVA_DECLARE_NC_FACTORY_WITHOUT_SUPPLIER(short, ResultHandlerWithStats);
TOLVA_DECLARE_NC_FACTORY_WITHOUT_SUPPLIER(float, ResultHandlerWithStats);
TOLVA_DECLARE_NC_FACTORY_WITHOUT_SUPPLIER(short, ResultHandler);
TOLVA_DECLARE_NC_FACTORY_WITHOUT_SUPPLIER(float, ResultHandler);

}  // namespace TOLVA
