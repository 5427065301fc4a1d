/*
 * Builds ringtone-exclusive processors for short and float samples whose handler takes statistics
 * as well. A call without a supplier is forwarded to the form that takes one, so both routes end
 * in RT::makeProcessor and construction stays in one place. The handler is moved at each step,
 * which passes the caller's reference on without another count update.
 */
#include "audio/frame_processors/ringtone/RTExclusiveNCFactory.h"
#include "audio/frame_processors/ringtone/RTExclusiveNCProcessor.h"

// The forms that deliver statistics; the processor registry calls the ones with a
// supplier.
namespace TOLVA {

namespace RT = Audio::RTExclusiveNC;
namespace NC = Audio::NoiseCancellation;

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(short, RTExclusiveNC) {
    return RT::makeProcessor<short, NC::ResultHandlerWithStats<short>>(sdkConfig, descriptor, configuration,
                                                                       std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_FRAME_PROCESSOR_FACTORY(float, RTExclusiveNC) {
    return RT::makeProcessor<float, NC::ResultHandlerWithStats<float>>(sdkConfig, descriptor, configuration,
                                                                       std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(short, ResultHandlerWithStats) {
    // The template arguments are spelled out because a bare nullptr gives the compiler no supplier
    // type to deduce; it becomes an empty shared_ptr.
    return createFrameProcessor<short, Audio::StreamDescriptor, RT::Configuration, RT::PerFrameConfigurationSupplier,
                                NC::ResultHandlerWithStats<short>>(sdkConfig, descriptor, configuration, nullptr,
                                                                   std::move(handler));
}

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(float, ResultHandlerWithStats) {
    return createFrameProcessor<float, Audio::StreamDescriptor, RT::Configuration, RT::PerFrameConfigurationSupplier,
                                NC::ResultHandlerWithStats<float>>(sdkConfig, descriptor, configuration, nullptr,
                                                                   std::move(handler));
}

}  // namespace TOLVA
