/*
 * Puts an interface between a session and the SDK, with one implementation that holds the SDK
 * weakly. A session creates a stream, builds a processor on it, and then uses the returned handle
 * together with that same stream to enable, disable or destroy the processor. Closing the stream
 * comes last, since it invalidates the stream handle and drops the processors still in it.
 */
#pragma once

#include <memory>

#include "sdk/NoiseCancellationTypes.h"
#include "sdk/Sdk.h"

namespace Tolva::AudioSdk {

// How a session reaches the SDK object without keeping it alive.
template <typename T>
class IQimForNc {
public:
    using Stream = TOLVA::SDK::Stream<T, TOLVA::Audio::StreamDescriptor>;
    using Handler = TOLVA::Audio::NoiseCancellation::ResultHandlerWithStats<T>;

    virtual ~IQimForNc() = default;
    // The returned value is only a pointer to a record the SDK owns; copying it neither copies the
    // stream nor prolongs its life.
    virtual Stream createStream(const TOLVA::Audio::StreamDescriptor& descriptor) = 0;
    // Returns the processor's address as a number, which later calls compare with the processors
    // of the given stream. The processor starts disabled and stays idle until enableProcessor.
    virtual long createProcessor(const std::shared_ptr<Stream>& stream,
                                 const TOLVA::Audio::NoiseCancellation::Configuration& configuration,
                                 const std::shared_ptr<TOLVA::Audio::NoiseCancellation::PerFrameConfigurationSupplier>& supplier,
                                 const std::shared_ptr<Handler>& handler) = 0;
    // Same contract for the ringtone-exclusive processor; the configuration type picks the
    // overload, and the supplier must belong to the same family.
    virtual long createProcessor(const std::shared_ptr<Stream>& stream,
                                 const TOLVA::Audio::RTExclusiveNC::Configuration& configuration,
                                 const std::shared_ptr<TOLVA::Audio::RTExclusiveNC::PerFrameConfigurationSupplier>& supplier,
                                 const std::shared_ptr<Handler>& handler) = 0;
    virtual void enableProcessor(Stream stream, long handle) = 0;
    virtual void disableProcessor(Stream stream, long handle) = 0;
    // Removes the processor from the stream but leaves the stream open, so the handle must not be
    // used again.
    virtual void destroyProcessor(Stream stream, long handle) = 0;
    // Removes the stream record, so that closed sessions leave nothing behind.
    virtual void closeStream(Stream stream) = 0;
};

template <typename T>
class QimForNc : public IQimForNc<T> {
public:
    using typename IQimForNc<T>::Stream;
    using typename IQimForNc<T>::Handler;

    explicit QimForNc(std::weak_ptr<TOLVA::SDK> sdk) : sdk(std::move(sdk)) {}

    Stream createStream(const TOLVA::Audio::StreamDescriptor& descriptor) override;
    long createProcessor(const std::shared_ptr<Stream>& stream,
                         const TOLVA::Audio::NoiseCancellation::Configuration& configuration,
                         const std::shared_ptr<TOLVA::Audio::NoiseCancellation::PerFrameConfigurationSupplier>& supplier,
                         const std::shared_ptr<Handler>& handler) override;
    long createProcessor(const std::shared_ptr<Stream>& stream,
                         const TOLVA::Audio::RTExclusiveNC::Configuration& configuration,
                         const std::shared_ptr<TOLVA::Audio::RTExclusiveNC::PerFrameConfigurationSupplier>& supplier,
                         const std::shared_ptr<Handler>& handler) override;
    void enableProcessor(Stream stream, long handle) override;
    void disableProcessor(Stream stream, long handle) override;
    void destroyProcessor(Stream stream, long handle) override;
    void closeStream(Stream stream) override;

private:
    // Weak, so that a session left open does not keep the SDK alive after global shutdown.
    std::weak_ptr<TOLVA::SDK> sdk;
};

// Keeps including files from instantiating the members themselves; the definitions for these two
// sample types come from the source file.
extern template class QimForNc<short>;
extern template class QimForNc<float>;

}  // namespace Tolva::AudioSdk
