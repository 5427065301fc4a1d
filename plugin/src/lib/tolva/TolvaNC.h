#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "sdk/Bridge.h"

// The plugin's handle on the engine: one open engine session, the error text
// that crosses the boundary, and the BLAS thread switch.
namespace plugin::tolva {

using NcInt16 = bridge::NcInt16;
using NcFloat = bridge::NcFloat;

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    // "tolva sdk error: " followed by the engine's message.
    std::string to_string() const { return "tolva sdk error: " + message_; }

private:
    std::string message_;
};

struct Int16Frame {
    std::span<const int16_t> input;
    std::span<int16_t> output;
};

struct FloatFrame {
    std::span<const float> input;
    std::span<float> output;
};

// The argument of one processing call; input and output lengths are independent.
using SampleFrame = std::variant<Int16Frame, FloatFrame>;

class TolvaNC {
public:
    enum class Kind { Int16, Float };

    // Opens an engine session for 10 ms frames taking input at `input_rate` and
    // delivering output at `output_rate` (hertz), of floats when `use_float`, else
    // of 16-bit samples. The first call of the process starts the engine; when
    // start-up fails, the next call tries again.
    static std::variant<TolvaNC, Error> create(uint32_t input_rate, uint32_t output_rate, std::string_view model_path,
                                               bool use_float);

    // Writes the cleaned frame into the frame's output, or returns the Error. A
    // frame of the other sample type than the session's calls no engine code and
    // succeeds, leaving the output as it was. A moved-from TolvaNC returns an Error.
    std::optional<Error> process(const SampleFrame& frame);

    Kind kind() const { return std::holds_alternative<std::shared_ptr<NcFloat>>(engine_) ? Kind::Float : Kind::Int16; }

    TolvaNC(TolvaNC&&) noexcept = default;
    TolvaNC& operator=(TolvaNC&&) noexcept = default;
    TolvaNC(const TolvaNC&) = delete;
    TolvaNC& operator=(const TolvaNC&) = delete;
    ~TolvaNC() = default;

private:
    using Engine = std::variant<std::shared_ptr<NcInt16>, std::shared_ptr<NcFloat>>;
    explicit TolvaNC(Engine engine) : engine_(std::move(engine)) {}

    Engine engine_;
};

// Once per process: sets up the engine's network runtimes ahead of the first model
// (see bridge::settle_runtimes). At the library's load.
void settle_runtimes_once();

// Applies n BLAS threads when QX_OVERRIDE_OPENBLAS_NUM_THREADS is exactly "1";
// otherwise does nothing.
void set_num_threads(int32_t n);

}  // namespace plugin::tolva
