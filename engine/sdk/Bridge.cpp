/*
 * Turns plugin calls into facade calls and exceptions into text. Start-up, session creation and
 * frame processing each run in a try block whose handler asks currentErrorText for the message. An
 * empty optional means success, while a failed creation returns a null session beside its text.
 * The int16 and float functions only choose the sample type for two shared templates. Runtime
 * messages travel the other way, from the engine through forwardRuntimeMessage to the sink held in
 * runtimeSink.
 */
#include "sdk/Bridge.h"

#include <atomic>
#include <exception>
#include <string_view>

#include "sdk/AudioSdk.h"
#include "sdk/BridgeText.h"
#include "sdk/FrameProcessorFactory.h"
#include "common/RuntimeMessages.h"

namespace bridge {

namespace {

// The text of the exception being handled; exceptions outside the standard
// hierarchy (a failed internal assertion among them) have none of their own.
std::string currentErrorText() {
    // Rethrows the current exception to sort it by type, so this may be called only from inside a
    // catch block; with no exception in flight, the bare throw would end the process.
    try {
        throw;
    } catch (const std::exception& e) {
        return errorText(e.what());
    } catch (...) {
        return "Unknown exception";
    }
}

template <typename T>
Opened<Tolva::AudioSdk::Nc<T>> createSession(SamplingRate input, SamplingRate output, const char* modelPath,
                                             size_t length) {
    try {
        // A null path is given length 0, because a string_view over null with a positive length is
        // invalid; it becomes an empty path. The conversion sits inside the try block, so its
        // exceptions are reported as text too.
        Tolva::AudioSdk::ModelInfo model{utf8ToWide(std::string_view(modelPath, modelPath ? length : 0)), nullptr, 0};
        Tolva::AudioSdk::NcSessionConfig config{input, Tolva::AudioSdk::FrameDuration::Ms10, output, &model, false,
                                                nullptr};
        return {Tolva::AudioSdk::Nc<T>::create(config), {}};
    } catch (...) {
        return {nullptr, currentErrorText()};
    }
}

template <typename T>
std::optional<std::string> processFrame(const std::shared_ptr<Tolva::AudioSdk::Nc<T>>& session, const T* input,
                                        size_t inputLength, T* output, size_t outputLength) {
    if (!session) {
        return std::string("bridge::process: Null session pointer received");  // e.g. a moved-from handle
    }
    try {
        session->process(input, inputLength, output, outputLength, 100.0f, nullptr);
        return std::nullopt;
    } catch (...) {
        return currentErrorText();
    }
}

}  // namespace

std::optional<std::string> global_init() {
    try {
        Tolva::AudioSdk::globalInit(std::wstring());
        return std::nullopt;
    } catch (...) {
        return currentErrorText();
    }
}

void settle_runtimes() { TOLVA::settleFrameProcessorRuntimes(); }

namespace {

std::atomic<RuntimeMessageSink> runtimeSink{nullptr};

void forwardRuntimeMessage(TOLVA::COMMON::RuntimeMessageLevel level, std::string_view text) noexcept {
    // Loaded once into a local, so the null test and the call use the same pointer even if the
    // sink is replaced in between.
    if (const RuntimeMessageSink sink = runtimeSink.load(std::memory_order_acquire)) {
        sink(level == TOLVA::COMMON::RuntimeMessageLevel::Error, text);
    }
}

}  // namespace

void route_runtime_messages(RuntimeMessageSink sink) {
    // Stored before the forwarder is installed, so the first message forwarded already finds its
    // sink. When stopping, the null is in place first, and a message that still reaches the
    // forwarder is dropped.
    runtimeSink.store(sink, std::memory_order_release);
    TOLVA::COMMON::setRuntimeMessageSink(sink != nullptr ? forwardRuntimeMessage : nullptr);
}

Opened<NcInt16> create_session_int16(SamplingRate input, SamplingRate output, const char* modelPath, size_t length) {
    return createSession<short>(input, output, modelPath, length);
}

Opened<NcFloat> create_session_float(SamplingRate input, SamplingRate output, const char* modelPath, size_t length) {
    return createSession<float>(input, output, modelPath, length);
}

std::optional<std::string> process_int16(const std::shared_ptr<NcInt16>& session, const int16_t* input,
                                         size_t inputLength, int16_t* output, size_t outputLength) {
    // The buffers are passed on without conversion, which relies on int16_t being the same type as
    // short.
    return processFrame<short>(session, input, inputLength, output, outputLength);
}

std::optional<std::string> process_float(const std::shared_ptr<NcFloat>& session, const float* input,
                                         size_t inputLength, float* output, size_t outputLength) {
    return processFrame<float>(session, input, inputLength, output, outputLength);
}

}  // namespace bridge
