#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/AudioSdkTypes.h"

namespace Tolva::AudioSdk {
template <typename T>
class Nc;
}

// The engine side of the boundary with the plugin: facade calls in, plain error
// texts out. No exception leaves these functions.
namespace bridge {

using NcInt16 = Tolva::AudioSdk::Nc<short>;
using NcFloat = Tolva::AudioSdk::Nc<float>;
using Tolva::AudioSdk::SamplingRate;

// A new session, or the error text when none could be opened.
template <typename Session>
struct Opened {
    std::shared_ptr<Session> session;
    std::string error;
};

// Starts the engine with "./" as the base of its working directory. Returns the
// error text when start-up failed; it may then be tried again.
std::optional<std::string> global_init();

// Sets up, once, what the network runtimes otherwise set up with the first model,
// registering their exit-time teardown before the exit gate's place. For the
// library's load, never a call of the host.
void settle_runtimes();

// Hands ONNX Runtime's own warnings and errors, one line each, to `sink` (safe to
// call at any time; nullptr stops it). `error` tells an error from a warning.
using RuntimeMessageSink = void (*)(bool error, std::string_view text) noexcept;
void route_runtime_messages(RuntimeMessageSink sink);

// Sessions of 10 ms frames; the model path is UTF-8.
Opened<NcInt16> create_session_int16(SamplingRate input, SamplingRate output, const char* modelPath, size_t length);
Opened<NcFloat> create_session_float(SamplingRate input, SamplingRate output, const char* modelPath, size_t length);

// One frame at full suppression without statistics; the error text on failure.
std::optional<std::string> process_int16(const std::shared_ptr<NcInt16>& session, const int16_t* input,
                                         size_t inputLength, int16_t* output, size_t outputLength);
std::optional<std::string> process_float(const std::shared_ptr<NcFloat>& session, const float* input,
                                         size_t inputLength, float* output, size_t outputLength);

}  // namespace bridge
