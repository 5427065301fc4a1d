#include "lib/tolva/TolvaNC.h"

#include <cblas.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "logging/Logging.h"

namespace plugin::tolva {

namespace {

// Engine start-up once per process. Unlike std::once_flag it is marked done only
// when start-up succeeded, so a failed start-up is tried again by the next session;
// concurrent first callers wait for the one that runs it.
struct InitFlag {
    std::mutex mutex;
    std::atomic<bool> done{false};
};

InitFlag INIT;

// ONNX Runtime's warnings and errors, under a target of their own and below the
// error level (the failure they explain has its own numbered record): shown only when
// the filter asks for them.
void log_runtime_message(bool error, std::string_view text) noexcept {
    try {
        log_line(error ? LogLevel::Warn : LogLevel::Info, RUNTIME_LOG_TARGET, text);
    } catch (...) {
        // Out of memory for the line: the message is lost.
    }
}

std::optional<Error> ensure_engine_started() {
    if (INIT.done.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(INIT.mutex);
    if (INIT.done.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    bridge::route_runtime_messages(log_runtime_message);
    if (auto failure = bridge::global_init()) {
        return Error(std::move(*failure));
    }
    INIT.done.store(true, std::memory_order_release);
    return std::nullopt;
}

}  // namespace

std::variant<TolvaNC, Error> TolvaNC::create(uint32_t input_rate, uint32_t output_rate, std::string_view model_path,
                                             bool use_float) {
    if (auto failure = ensure_engine_started()) {
        return std::move(*failure);
    }
    // Any value passes; the facade checks the rates.
    const auto in = static_cast<bridge::SamplingRate>(static_cast<int32_t>(input_rate));
    const auto out = static_cast<bridge::SamplingRate>(static_cast<int32_t>(output_rate));
    if (use_float) {
        auto result = bridge::create_session_float(in, out, model_path.data(), model_path.size());
        if (!result.session) {
            return Error(std::move(result.error));
        }
        return TolvaNC(Engine(std::move(result.session)));
    }
    auto result = bridge::create_session_int16(in, out, model_path.data(), model_path.size());
    if (!result.session) {
        return Error(std::move(result.error));
    }
    return TolvaNC(Engine(std::move(result.session)));
}

std::optional<Error> TolvaNC::process(const SampleFrame& frame) {
    std::optional<std::string> failure;
    if (const auto* f = std::get_if<FloatFrame>(&frame)) {
        const auto* nc = std::get_if<std::shared_ptr<NcFloat>>(&engine_);
        if (nc == nullptr) {
            return std::nullopt;
        }
        std::shared_ptr<NcFloat> session = *nc;  // held for the whole call
        failure = bridge::process_float(session, f->input.data(), f->input.size(), f->output.data(), f->output.size());
    } else {
        const auto& s = std::get<Int16Frame>(frame);
        const auto* nc = std::get_if<std::shared_ptr<NcInt16>>(&engine_);
        if (nc == nullptr) {
            return std::nullopt;
        }
        std::shared_ptr<NcInt16> session = *nc;
        failure = bridge::process_int16(session, s.input.data(), s.input.size(), s.output.data(), s.output.size());
    }
    if (failure) {
        return Error(std::move(*failure));
    }
    return std::nullopt;
}

void settle_runtimes_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        bridge::route_runtime_messages(log_runtime_message);
        bridge::settle_runtimes();
    });
}

void set_num_threads(int32_t n) {
    const char* value = std::getenv("QX_OVERRIDE_OPENBLAS_NUM_THREADS");
    if (value != nullptr && std::strcmp(value, "1") == 0) {
        openblas_set_num_threads(n);
    }
}

}  // namespace plugin::tolva
