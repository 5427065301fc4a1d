// The ten exported functions. Each one catches everything: no exception ever
// reaches the host.
#include "audio_filter.h"

#include <memory>
#include <span>
#include <string_view>

#include "common/ExitGate.h"
#include "lib/options/OptionDocuments.h"
#include "lib/registry/Connections.h"
#include "lib/registry/HttpUrl.h"
#include "lib/report/ReportThread.h"
#include "lib/session/TolvaSession.h"
#include "lib/utf8/Utf8.h"
#include "logging/LogRecord.h"
#include "logging/Logging.h"

#define AUDIO_FILTER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace ExitGate = TOLVA::COMMON::ExitGate;
using plugin::RecordCode;
using plugin::TolvaSession;
using plugin::write_record;

int32_t on_load(const char* options_text) {
    plugin::init_logging();
    if (options_text == nullptr) {
        write_record(RecordCode::OptionsMissing);
        return 1;
    }
    const std::string_view text(options_text);
    if (!plugin::is_valid_utf8(text)) {
        write_record(RecordCode::OptionsNotUtf8);
        return 2;
    }
    auto options = plugin::read_tolva_global_options(text);
    if (!options.value) {
        write_record(RecordCode::OptionsUnparsable, {plugin::Detail::text("detail", options.error)});
        return 3;
    }
    if (options.value->token.empty()) {
        write_record(RecordCode::OptionsMissingToken);
        return 8;
    }
    if (options.value->url.empty()) {
        write_record(RecordCode::OptionsMissingUrl);
        return 9;
    }
    const std::string url = plugin::http_url(options.value->url);
    // A host may be stopped during its own start-up: the exit waits for the set-up of
    // the HTTP client, and once the process exits it is not begun.
    const ExitGate::Pass pass(ExitGate::Work::Load);
    if (pass) {
        plugin::ensure_report_task();
    }
    plugin::register_connection(url, options.value->token);
    return 0;
}

template <typename T>
void process(void* handle, size_t input_length, const T* input, size_t output_length, T* output) {
    // A NULL buffer with a non-zero length: the call is ignored. Checked before the
    // spans are made, since a span cannot hold such a buffer.
    if (handle == nullptr || (input == nullptr && input_length != 0) || (output == nullptr && output_length != 0)) {
        return;
    }
    try {
        plugin::process_frame(*static_cast<TolvaSession*>(handle), std::span<const T>(input, input_length),
                              std::span<T>(output, output_length));
    } catch (...) {
        // Out of memory for the scratch frame: the frame is lost, the session goes on.
    }
}

}  // namespace

AUDIO_FILTER_EXPORT int32_t audio_filter_on_load(const char* options) {
    try {
        return on_load(options);
    } catch (...) {
        return 3;
    }
}

AUDIO_FILTER_EXPORT void* audio_filter_create_v2(uint32_t input_rate, uint32_t output_rate, const char* options,
                                                 const char* stream_info) {
    // Once the process exits, no model is loaded any more; a model loading when it
    // begins is waited for, with the bound of a load.
    const ExitGate::Pass pass(ExitGate::Work::Load);
    if (!pass) {
        return nullptr;
    }
    try {
        plugin::init_logging();
        return plugin::open_session(input_rate, output_rate, options, stream_info).release();
    } catch (...) {
        return nullptr;
    }
}

AUDIO_FILTER_EXPORT void* audio_filter_create(uint32_t sample_rate, const char* options, const char* stream_info) {
    return audio_filter_create_v2(sample_rate, sample_rate, options, stream_info);
}

AUDIO_FILTER_EXPORT void audio_filter_process_int16_v2(void* session, size_t input_length, const int16_t* input,
                                                       size_t output_length, int16_t* output) {
    process(session, input_length, input, output_length, output);
}

AUDIO_FILTER_EXPORT void audio_filter_process_int16(void* session, size_t length, const int16_t* input,
                                                    int16_t* output) {
    process(session, length, input, length, output);
}

AUDIO_FILTER_EXPORT void audio_filter_process_float_v2(void* session, size_t input_length, const float* input,
                                                       size_t output_length, float* output) {
    process(session, input_length, input, output_length, output);
}

AUDIO_FILTER_EXPORT void audio_filter_process_float(void* session, size_t length, const float* input, float* output) {
    process(session, length, input, length, output);
}

AUDIO_FILTER_EXPORT void audio_filter_update_stream_info(void* session, const char* stream_info) {
    if (session == nullptr) {
        return;
    }
    try {
        plugin::update_stream_info(*static_cast<TolvaSession*>(session), stream_info);
    } catch (...) {
    }
}

AUDIO_FILTER_EXPORT void audio_filter_update_token(const char* url, const char* token) {
    try {
        plugin::init_logging();
        if (url == nullptr || token == nullptr || !plugin::is_valid_utf8(url) || !plugin::is_valid_utf8(token)) {
            return;
        }
        plugin::replace_token(plugin::http_url(url), token);
    } catch (...) {
    }
}

AUDIO_FILTER_EXPORT void audio_filter_destroy(void* session) {
    if (session == nullptr) {
        return;
    }
    // Once the process exits, the session is left as it is: releasing its networks
    // would reach libraries that are tearing themselves down.
    const ExitGate::Pass pass;
    if (!pass) {
        return;
    }
    std::unique_ptr<TolvaSession> owned(static_cast<TolvaSession*>(session));
    try {
        plugin::close_session(std::move(owned));
    } catch (...) {
        // The session is released all the same (its unique pointer unwinds).
    }
}
