/*
 * Turns a numbered event and its details into one line of text and hands it to the log writer. The
 * code alone decides level and message; the level is tested against the filter first, and only
 * then is the text built, with each detail appending itself in the order given.
 */
#include "logging/LogRecord.h"

#include "logging/DetailEscape.h"
#include "logging/Logging.h"

namespace plugin {

LogLevel record_level(RecordCode code) {
    switch (code) {
        case RecordCode::RateFallback:
            return LogLevel::Info;
        case RecordCode::ReportNotSent:
        case RecordCode::ReportingError:
        case RecordCode::ReportRejected:
        case RecordCode::ReportingStopped:
            return LogLevel::Warn;
        // A code without a case of its own is logged as an error, so a new informational or
        // warning code needs an entry above.
        default:
            return LogLevel::Error;
    }
}

std::string_view record_message(RecordCode code) {
    switch (code) {
        case RecordCode::OptionsMissing: return "initialization options are missing";
        case RecordCode::OptionsNotUtf8: return "initialization options are not valid UTF-8";
        case RecordCode::OptionsUnparsable: return "initialization options could not be parsed";
        case RecordCode::OptionsMissingToken: return "initialization options are missing a token";
        case RecordCode::OptionsMissingUrl: return "initialization options are missing a url";
        case RecordCode::SessionArgumentsMissing: return "session arguments are missing";
        case RecordCode::SessionOptionsNotUtf8: return "session options are not valid UTF-8";
        case RecordCode::SessionOptionsUnparsable: return "session options could not be parsed";
        case RecordCode::StreamInfoNotUtf8: return "stream info is not valid UTF-8";
        case RecordCode::StreamInfoUnparsable: return "stream info could not be parsed";
        // Both rates share one message; the code number in the record tells input from output.
        case RecordCode::UnsupportedInputRate:
        case RecordCode::UnsupportedOutputRate: return "unsupported sample rate";
        case RecordCode::UnsupportedModel: return "unsupported model";
        case RecordCode::SessionStartFailed: return "could not start noise cancellation for this stream";
        case RecordCode::SessionFailed:
            return "noise cancellation stopped for this stream; audio continues unfiltered";
        case RecordCode::RateFallback:
            return "model cannot convert between the requested rates; running it at the input rate";
        case RecordCode::ConnectionNotInitialized: return "noise cancellation was not initialized for this connection";
        case RecordCode::ReportNotSent: return "usage report could not be sent";
        case RecordCode::ReportingError: return "usage reporting error";
        case RecordCode::ReportRejected: return "usage report was rejected";
        case RecordCode::ReportingStopped: return "usage reporting stopped";
    }
    // Reached only by a value that has no case above; the record then carries an empty message.
    return "";
}

// The leading space separates the detail from whatever precedes it, so details can be chained
// without a separator in the caller. The key is written unescaped and should be a plain word
// without spaces, quotes or '='.
void Detail::append_to(std::string& out) const {
    out += ' ';
    out += key_;
    out += '=';
    if (is_text_) {
        append_quoted_detail(out, text_);
    } else {
        out += std::to_string(number_);
    }
}

// With UnsupportedInputRate and a number detail "rate" of 11025 the result is: code=115
// msg="unsupported sample rate" rate=11025.
std::string format_record(RecordCode code, std::initializer_list<Detail> details) {
    std::string text = "code=";
    text += std::to_string(static_cast<unsigned>(code));
    text += " msg=\"";
    // The message goes between the quotes unescaped, so the texts in record_message must not
    // contain quotes, backslashes or line breaks.
    text += record_message(code);
    text += '"';
    for (const Detail& d : details) {
        d.append_to(text);
    }
    return text;
}

void write_record(RecordCode code, std::initializer_list<Detail> details) {
    const LogLevel level = record_level(code);
    // Tested before formatting so that a filtered record costs no string building.
    if (!log_enabled(level, LOG_TARGET)) {
        return;
    }
    try {
        log_line(level, LOG_TARGET, format_record(code, details));
    } catch (...) {
        // Out of memory while formatting: the record is lost, the caller goes on.
    }
}

}  // namespace plugin
