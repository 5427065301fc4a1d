/*
 * Opens a session's stream and builds one processor on it, tying the two to the session through
 * callbacks. The supplier reads the session's settings whenever the processor asks, and the
 * handler writes the output frame and statistics back into the session. Both hold a plain pointer
 * to the session, so it must outlive the processor. Initialisation leaves the processor disabled;
 * enabling it is a separate call through `access`.
 */
#include "sdk/NcSession.h"

#include <stdexcept>
#include <string>

#include "sdk/InheritedLambda.h"

namespace Tolva::AudioSdk {

namespace NC = TOLVA::Audio::NoiseCancellation;
namespace RT = TOLVA::Audio::RTExclusiveNC;

template <typename T>
void NcSession<T>::openStream(TOLVA::Audio::SamplingRate inputRate, TOLVA::Audio::FrameDuration duration,
                              bool statsEnabled) {
    // Assigned first: if createStream throws, the old stream and both flags stay as they were.
    stream = std::make_shared<Stream>(access->createStream(TOLVA::Audio::StreamDescriptor{duration, inputRate}));
    publishStats = statsEnabled;
    skipStats = !statsEnabled;
}

// The handler copies the frame instead of taking it over, so the processor keeps its own buffer. A
// later frame overwrites `result` and `lastStats`.
template <typename T>
std::shared_ptr<NC::ResultHandlerWithStats<T>> NcSession<T>::makeHandler() {
    auto store = [self = this](NC::Result<T>& value) {
        // assign keeps the buffer's capacity, so a steady frame length allocates nothing.
        self->result.assign(value.frame.begin(), value.frame.end());
        self->lastStats = value.stats;
    };
    return std::make_shared<TOLVA::InheritedLambdaForHandler<NC::ResultHandlerWithStats<T>, NC::Result<T>&, decltype(store)>>(
        store);
}

template <typename T>
void NcSession<T>::initSession(TOLVA::Audio::SamplingRate inputRate, TOLVA::Audio::FrameDuration duration,
                               const std::shared_ptr<NC::Configuration>& configuration, bool statsEnabled) {
    // Checked before openStream, so a null configuration registers no stream with the SDK.
    if (!configuration) {
        throw std::invalid_argument("NcSession::initSession: Null config pointer received");
    }
    openStream(inputRate, duration, statsEnabled);
    auto supply = [self = this]() {
        // Built afresh on each supply call, so a changed setting reaches the processor the next
        // time it asks. The values go by position: four neighbouring bools would swap silently if
        // the struct's members were reordered.
        return NC::PerFrameConfiguration{self->bypass, self->skipStats, self->backgroundSpeakerFixEnabled,
                                         self->publishStats, self->suppressionLevel};
    };
    auto supplier =
        std::make_shared<TOLVA::InheritedLambdaForSupplier<NC::PerFrameConfigurationSupplier, decltype(supply)>>(supply);
    // Only processor creation is wrapped; errors from openStream pass through unchanged. On
    // failure the new stream stays in `stream` and `processorId` is not assigned.
    try {
        processorId = access->createProcessor(stream, *configuration, supplier, makeHandler());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("NcSession::initSession: Invalid model or configuration: ") + e.what());
    }
}

template <typename T>
void NcSession<T>::initRtSession(TOLVA::Audio::SamplingRate inputRate, TOLVA::Audio::FrameDuration duration,
                                 const std::shared_ptr<RT::Configuration>& configuration, bool statsEnabled) {
    if (!configuration) {
        throw std::invalid_argument("NcSession::initRtSession: Null config pointer received");
    }
    openStream(inputRate, duration, statsEnabled);
    // `bypass` has no place in this configuration, so setting it on the session has no effect on a
    // processor built here.
    auto supply = [self = this]() {
        return RT::PerFrameConfiguration{self->skipStats, self->backgroundSpeakerFixEnabled, self->publishStats,
                                         self->suppressionLevel};
    };
    auto supplier =
        std::make_shared<TOLVA::InheritedLambdaForSupplier<RT::PerFrameConfigurationSupplier, decltype(supply)>>(supply);
    try {
        processorId = access->createProcessor(stream, *configuration, supplier, makeHandler());
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("NcSession::initRtSession: Invalid model or configuration: ") + e.what());
    }
}

// These match the extern declarations in the header; another sample type needs an entry in both
// places.
template class NcSession<short>;
template class NcSession<float>;

}  // namespace Tolva::AudioSdk
