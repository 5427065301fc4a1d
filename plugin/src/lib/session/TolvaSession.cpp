/*
 * Opens filter sessions, runs audio frames through their engine and counts the input for the usage
 * reports. Opening validates both documents, the connection, the rates and the model before it
 * creates the engine, and sets the report thresholds from the input rate. Each frame is then
 * either filtered and counted or passed through, and an engine error switches the session to
 * passing through for good. Closing queues whatever is still uncounted in a report. The session's
 * fields are changed without a lock here, so calls on one session must not overlap.
 */
#include "lib/session/TolvaSession.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <variant>

#include "common/ExitGate.h"
#include "lib/create_nc/CreateNc.h"
#include "lib/options/OptionDocuments.h"
#include "lib/registry/Connections.h"
#include "lib/registry/HttpUrl.h"
#include "lib/report/UsageCounting.h"
#include "lib/session/Resample.h"
#include "lib/session/SessionTables.h"
#include "lib/utf8/Utf8.h"
#include "logging/LogRecord.h"

namespace plugin {
namespace {

// The pointer is never read; its type picks the buffer that matches the frame's samples.
std::vector<int16_t>& scratch_of(TolvaSession& s, const int16_t*) { return s.int16_scratch; }
std::vector<float>& scratch_of(TolvaSession& s, const float*) { return s.float_scratch; }

tolva::SampleFrame frame_of(std::span<const int16_t> in, std::span<int16_t> out) {
    return tolva::Int16Frame{in, out};
}
tolva::SampleFrame frame_of(std::span<const float> in, std::span<float> out) { return tolva::FloatFrame{in, out}; }

tolva::TolvaNC::Kind kind_of(const int16_t*) { return tolva::TolvaNC::Kind::Int16; }
tolva::TolvaNC::Kind kind_of(const float*) { return tolva::TolvaNC::Kind::Float; }

// Filters one frame, straight into the output or by way of the scratch buffer, and falls back to
// the input audio whenever the engine can't be used.
template <typename T>
void process(TolvaSession& s, std::span<const T> input, std::span<T> output) {
    // Once the process exits, frames pass through as after a failure, without entering
    // the engine; the exit waits for this frame while it is inside.
    const TOLVA::COMMON::ExitGate::Pass pass;
    // A frame of the other sample type would leave the output stale: pass it through.
    if (!pass || s.failed || s.engine.kind() != kind_of(static_cast<const T*>(nullptr))) {
        pass_through(input, output);
        return;
    }
    // Counting precedes the engine call, so the frame on which the engine fails is still counted.
    // At 48000 Hz the first threshold is 1440000 samples, which frames of 480 reach on the 3000th;
    // the next thresholds are 2880000, 5760000 and then the cap of 8640000.
    count_usage(s, input.size());
    std::optional<tolva::Error> error;
    if (s.output_resampled) {
        std::vector<T>& scratch = scratch_of(s, static_cast<const T*>(nullptr));
        // The engine writes as many samples as it reads in this mode, so the buffer takes the
        // input's length. The vector keeps its capacity, so later frames of that size need no
        // allocation.
        scratch.resize(input.size());
        error = s.engine.process(frame_of(input, std::span<T>(scratch)));
        if (!error) {
            // Fits the filtered audio to the output length, for example 480 samples to 441.
            pass_through(std::span<const T>(scratch), output);
        }
    } else {
        error = s.engine.process(frame_of(input, output));
    }
    if (error) {
        write_record(RecordCode::SessionFailed, {Detail::text("reason", error->to_string())});
        s.failed = true;
        // Overwrites anything the engine wrote to the output before it failed.
        pass_through(input, output);
    }
}

// The view points into the caller's text and must not outlive it. Callers rule out null first,
// since a string_view can't be built from it.
std::optional<std::string_view> utf8_text(const char* text) {
    const std::string_view view(text);
    if (!is_valid_utf8(view)) {
        return std::nullopt;
    }
    return view;
}

}  // namespace

// The checks run in a fixed order and the first one to fail ends the opening, so arguments with
// several faults yield the record of the earliest. The engine comes last, so nothing has to be
// undone when a check fails.
std::unique_ptr<TolvaSession> open_session(uint32_t input_rate, uint32_t output_rate, const char* options_text,
                                           const char* info_text) {
    if (options_text == nullptr || info_text == nullptr) {
        write_record(RecordCode::SessionArgumentsMissing);
        return nullptr;
    }
    const auto options_doc = utf8_text(options_text);
    if (!options_doc) {
        write_record(RecordCode::SessionOptionsNotUtf8);
        return nullptr;
    }
    auto options = read_tolva_options(*options_doc);
    if (!options.value) {
        write_record(RecordCode::SessionOptionsUnparsable, {Detail::text("detail", options.error)});
        return nullptr;
    }
    const auto info_doc = utf8_text(info_text);
    if (!info_doc) {
        write_record(RecordCode::StreamInfoNotUtf8);
        return nullptr;
    }
    auto info = read_stream_info(*info_doc);
    if (!info.value) {
        write_record(RecordCode::StreamInfoUnparsable);
        return nullptr;
    }
    // The lookup and the session's later reports use this same normalised text.
    std::string url = http_url(info.value->url);
    if (!require_connection(url)) {
        return nullptr;
    }
    if (!is_accepted_rate(input_rate)) {
        write_record(RecordCode::UnsupportedInputRate, {Detail::number("rate", input_rate)});
        return nullptr;
    }
    if (!is_accepted_rate(output_rate)) {
        write_record(RecordCode::UnsupportedOutputRate, {Detail::number("rate", output_rate)});
        return nullptr;
    }
    const std::string& model_path = options.value->model_path;
    const std::optional<uint8_t> model_kind = model_kind_of(model_path);
    if (!model_kind) {
        write_record(RecordCode::UnsupportedModel, {Detail::text("model", model_path)});
        return nullptr;
    }
    auto opened = create_nc(model_path, options.value->use_float, input_rate, output_rate);
    if (auto* error = std::get_if<tolva::Error>(&opened)) {
        write_record(RecordCode::SessionStartFailed, {Detail::text("reason", error->to_string())});
        return nullptr;
    }
    OpenedEngine& engine = std::get<OpenedEngine>(opened);
    StreamInfo& s = *info.value;
    // Only the inner engine is moved out, so output_resampled can still be read further down the
    // list.
    return std::unique_ptr<TolvaSession>(new TolvaSession{
        .engine = std::move(engine.engine),
        .int16_scratch = {},
        .float_scratch = {},
        .url = std::move(url),
        .room_id = std::move(s.room_id),
        .room_name = std::move(s.room_name),
        .participant_identity = std::move(s.participant_identity),
        .participant_id = std::move(s.participant_id),
        .track_id = std::move(s.track_id),
        .started_at = time_str(),
        .samples_since_report = 0,
        .report_threshold = first_report_threshold(input_rate),
        .report_threshold_cap = report_threshold_cap_for(input_rate),
        .output_resampled = engine.output_resampled,
        .failed = false,
        .model_kind = *model_kind,
    });
}

void process_frame(TolvaSession& session, std::span<const int16_t> input, std::span<int16_t> output) {
    process(session, input, output);
}

void process_frame(TolvaSession& session, std::span<const float> input, std::span<float> output) {
    process(session, input, output);
}

// Parses the whole text before touching the session, so a rejected document leaves the old
// description intact. The counters and start time carry on, and audio counted but not yet reported
// goes out under the new names. The new url is not looked up here.
void update_stream_info(TolvaSession& session, const char* info_text) {
    if (info_text == nullptr) {
        return;
    }
    const auto doc = utf8_text(info_text);
    if (!doc) {
        return;
    }
    auto info = read_stream_info(*doc);
    if (!info.value) {
        return;
    }
    StreamInfo& s = *info.value;
    session.url = http_url(s.url);
    session.room_id = std::move(s.room_id);
    session.room_name = std::move(s.room_name);
    session.participant_identity = std::move(s.participant_identity);
    session.participant_id = std::move(s.participant_id);
    session.track_id = std::move(s.track_id);
}

// The session must not be null. A count of zero means nothing was filtered since the last report,
// so no empty range is queued; a session that failed earlier still reports the audio counted up to
// then. The report holds its own copies of the texts, so it outlives the session.
void close_session(std::unique_ptr<TolvaSession> session) {
    if (session->samples_since_report != 0) {
        send_report(*session);
    }
}

}  // namespace plugin
