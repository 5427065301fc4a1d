/*
 * Forwards each session call to the SDK after turning the weak reference into a strong one. The
 * strong pointer is a temporary that lives until the forwarded call returns, so the object cannot
 * be deleted in the middle of it. Once the SDK is gone, each operation throws std::logic_error
 * naming itself.
 */
#include "sdk/QimForNc.h"

#include <stdexcept>
#include <string>

namespace Tolva::AudioSdk {

namespace {

std::shared_ptr<TOLVA::SDK> lockOrThrow(const std::weak_ptr<TOLVA::SDK>& sdk, const char* operation) {
    auto strong = sdk.lock();
    if (!strong) {
        throw std::logic_error(std::string("QimForNc::") + operation + ": SDK is not initialized");
    }
    return strong;
}

}  // namespace

template <typename T>
typename QimForNc<T>::Stream QimForNc<T>::createStream(const TOLVA::Audio::StreamDescriptor& descriptor) {
    // T is spelled out because the descriptor alone does not reveal the sample type.
    return lockOrThrow(sdk, "createStream")->template createStream<T>(descriptor);
}

template <typename T>
long QimForNc<T>::createProcessor(
    const std::shared_ptr<Stream>& stream, const TOLVA::Audio::NoiseCancellation::Configuration& configuration,
    const std::shared_ptr<TOLVA::Audio::NoiseCancellation::PerFrameConfigurationSupplier>& supplier,
    const std::shared_ptr<Handler>& handler) {
    // `stream` must not be null. The SDK deduces its factory from these argument types, so the
    // configuration type selects the kind of processor, and supplier and handler must be passed as
    // the interface types the factories are specialised for.
    return lockOrThrow(sdk, "createProcessor")->createProcessor(*stream, configuration, supplier, handler);
}

template <typename T>
long QimForNc<T>::createProcessor(
    const std::shared_ptr<Stream>& stream, const TOLVA::Audio::RTExclusiveNC::Configuration& configuration,
    const std::shared_ptr<TOLVA::Audio::RTExclusiveNC::PerFrameConfigurationSupplier>& supplier,
    const std::shared_ptr<Handler>& handler) {
    return lockOrThrow(sdk, "createProcessor")->createProcessor(*stream, configuration, supplier, handler);
}

template <typename T>
void QimForNc<T>::enableProcessor(Stream stream, long handle) {
    lockOrThrow(sdk, "enableProcessor")->enableProcessor(stream, handle);
}

template <typename T>
void QimForNc<T>::disableProcessor(Stream stream, long handle) {
    lockOrThrow(sdk, "disableProcessor")->disableProcessor(stream, handle);
}

template <typename T>
void QimForNc<T>::destroyProcessor(Stream stream, long handle) {
    lockOrThrow(sdk, "destroyProcessor")->destroyProcessor(stream, handle);
}

template <typename T>
void QimForNc<T>::closeStream(Stream stream) {
    // The SDK finalises the record and erases it with its processors, so other copies of this
    // Stream dangle afterwards.
    lockOrThrow(sdk, "closeStream")->closeStream(stream.streamFrameProcessors);
}

template class QimForNc<short>;
template class QimForNc<float>;

}  // namespace Tolva::AudioSdk
