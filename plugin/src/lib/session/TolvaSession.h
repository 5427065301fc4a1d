#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lib/tolva/TolvaNC.h"

namespace plugin {

// One filter session per audio track, behind the opaque handle of the C interface.
struct TolvaSession {
    tolva::TolvaNC engine;
    std::vector<int16_t> int16_scratch;  // engine output at the input rate, int16 calls
    std::vector<float> float_scratch;    // the same for float calls
    std::string url;                     // normalised; names the connection of the reports
    std::string room_id;
    std::string room_name;
    std::string participant_identity;
    std::string participant_id;
    std::string track_id;
    std::string started_at;              // start of the audio counted since the last report
    uint64_t samples_since_report = 0;
    uint64_t report_threshold = 0;
    uint64_t report_threshold_cap = 0;
    bool output_resampled = false;       // the engine runs at the input rate on both sides
    bool failed = false;                 // passes audio through for good after an engine error
    uint8_t model_kind = 0;
};

// Reads the documents, checks the connection, the rates and the model path, and
// opens the engine session; every failure writes its record and returns null.
std::unique_ptr<TolvaSession> open_session(uint32_t input_rate, uint32_t output_rate, const char* options,
                                           const char* stream_info);

// One frame. A frame of the other sample type than the session's is passed through
// uncounted.
void process_frame(TolvaSession& session, std::span<const int16_t> input, std::span<int16_t> output);
void process_frame(TolvaSession& session, std::span<const float> input, std::span<float> output);

// Replaces the stream description when the text is a valid document; else nothing.
void update_stream_info(TolvaSession& session, const char* stream_info);

// Queues the final report when audio was counted since the last one, then releases
// the session with its engine session.
void close_session(std::unique_ptr<TolvaSession> session);

}  // namespace plugin
