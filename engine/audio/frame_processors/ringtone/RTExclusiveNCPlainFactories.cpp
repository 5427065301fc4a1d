#include "audio/frame_processors/ringtone/RTExclusiveNCFactory.h"
#include "audio/frame_processors/ringtone/RTExclusiveNCProcessor.h"

// The forms whose handler receives the output frame alone. No part of the product
// calls them; they sit in their own unit so that linking the statistics forms does
// not pull in the noise-cancellation factories they need.
namespace TOLVA {

namespace RT = Audio::RTExclusiveNC;
namespace NC = Audio::NoiseCancellation;

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY(short, ResultHandler) {
    return RT::makeProcessor<short, NC::ResultHandler<short>>(sdkConfig, descriptor, configuration,
                                                              std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY(float, ResultHandler) {
    return RT::makeProcessor<float, NC::ResultHandler<float>>(sdkConfig, descriptor, configuration,
                                                              std::move(supplier), std::move(handler));
}

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(short, ResultHandler) {
    return createFrameProcessor<short, Audio::StreamDescriptor, RT::Configuration, RT::PerFrameConfigurationSupplier,
                                NC::ResultHandler<short>>(sdkConfig, descriptor, configuration, nullptr,
                                                          std::move(handler));
}

TOLVA_DECLARE_RTEXCLUSIVE_FACTORY_WITHOUT_SUPPLIER(float, ResultHandler) {
    return createFrameProcessor<float, Audio::StreamDescriptor, RT::Configuration, RT::PerFrameConfigurationSupplier,
                                NC::ResultHandler<float>>(sdkConfig, descriptor, configuration, nullptr,
                                                          std::move(handler));
}

}  // namespace TOLVA
