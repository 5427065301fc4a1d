#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plugin {

// Load options of `audio_filter_on_load`: {"url", "token"}, both required.
struct TolvaGlobalOptions {
    std::string url;
    std::string token;
};

// Session options: {"modelPath" required, "useFloat" optional, default false}.
struct TolvaOptions {
    std::string model_path;
    bool use_float = false;
};

// Stream information: six required strings.
struct StreamInfo {
    std::string url;
    std::string room_id;
    std::string room_name;
    std::string participant_identity;
    std::string participant_id;
    std::string track_id;
};

// The record read from a document, or the text of the first fault with its line
// and column. The text names keys and expected documents but never quotes the
// document's content.
template <typename T>
struct DocumentResult {
    std::optional<T> value;
    std::string error;
};

// `text` is the document's bytes, already checked to be UTF-8 by the caller.
DocumentResult<TolvaGlobalOptions> read_tolva_global_options(std::string_view text);
DocumentResult<TolvaOptions> read_tolva_options(std::string_view text);
DocumentResult<StreamInfo> read_stream_info(std::string_view text);

}  // namespace plugin
