/*
 * Declares explicit specialisations of createFrameProcessor for the ringtone-exclusive
 * configuration, through two macros that differ only in whether a supplier is taken. Code that
 * calls one of these forms needs this header first: without the declaration the compiler would
 * instantiate the general template instead of using the specialisation.
 */
#pragma once

#include <memory>

#include "sdk/FrameProcessor.h"
#include "sdk/FrameProcessorFactory.h"
#include "sdk/NoiseCancellationTypes.h"
#include "sdk/SdkConfig.h"
#include "sdk/StreamConfig.h"

// The ringtone-exclusive factories beyond the two the processor registry calls
// (declared with the registry): the forms with a handler of output frames alone, and
// the forms without a per-frame supplier, which pass an empty one.
namespace TOLVA {

// Ends at the parameter list, so a semicolon after it declares and a body defines. RH must be the
// bare name of a template in Audio::NoiseCancellation, since the macro adds both the namespace and
// <T>. The parameter names are visible to the body, so renaming one here breaks definitions
// written with the macro.
#define TOLVA_DECLARE_RTEXCLUSIVE_FACTORY(T, RH)                                                               \
    template <>                                                                                                \
    std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>>                            \
    createFrameProcessor<T, Audio::StreamDescriptor, Audio::RTExclusiveNC::Configuration,                      \
                         Audio::RTExclusiveNC::PerFrameConfigurationSupplier, Audio::NoiseCancellation::RH<T>>( \
        const SdkConfig& sdkConfig, const Audio::StreamDescriptor& descriptor,                                 \
        const Audio::RTExclusiveNC::Configuration& configuration,                                              \
        std::shared_ptr<Audio::RTExclusiveNC::PerFrameConfigurationSupplier> supplier,                         \
        std::shared_ptr<Audio::NoiseCancellation::RH<T>> handler)

// Leaves the supplier type out of the template arguments too, so this specialises the
// four-argument form of the template, not the five-argument one.
#define TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(T, RH)                             \
    template <>                                                                               \
    std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>>           \
    createFrameProcessor<T, Audio::StreamDescriptor, Audio::RTExclusiveNC::Configuration,     \
                         Audio::NoiseCancellation::RH<T>>(                                    \
        const SdkConfig& sdkConfig, const Audio::StreamDescriptor& descriptor,                \
        const Audio::RTExclusiveNC::Configuration& configuration,                             \
        std::shared_ptr<Audio::NoiseCancellation::RH<T>> handler)

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY(short, ResultHandler);
TOLVA_DECLARE_RTEXCLUSIVE_FACTORY(float, ResultHandler);

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(short, ResultHandler);
TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(float, ResultHandler);
TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(short, ResultHandlerWithStats);
TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(float, ResultHandlerWithStats);

}  // namespace TOLVA
