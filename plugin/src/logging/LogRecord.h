#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "logging/LogLevel.h"

namespace plugin {

// The numbered records of the plugin layer; each code has one level and message.
enum class RecordCode : uint16_t {
    OptionsMissing = 101,
    OptionsNotUtf8 = 102,
    OptionsUnparsable = 103,
    OptionsMissingToken = 104,
    OptionsMissingUrl = 105,
    SessionArgumentsMissing = 110,
    SessionOptionsNotUtf8 = 111,
    SessionOptionsUnparsable = 112,
    StreamInfoNotUtf8 = 113,
    StreamInfoUnparsable = 114,
    UnsupportedInputRate = 115,
    UnsupportedOutputRate = 116,
    UnsupportedModel = 117,
    SessionStartFailed = 118,
    SessionFailed = 119,
    RateFallback = 120,
    ConnectionNotInitialized = 209,
    ReportNotSent = 301,
    ReportingError = 302,
    ReportRejected = 303,
    ReportingStopped = 304,
};

LogLevel record_level(RecordCode code);
std::string_view record_message(RecordCode code);

// One " key=value" of a record: a bare decimal number or a quoted, escaped text.
// The texts are only referred to, so a detail lives no longer than the call.
class Detail {
public:
    static Detail number(std::string_view key, uint64_t value) { return Detail(key, value, {}, false); }
    static Detail text(std::string_view key, std::string_view value) { return Detail(key, 0, value, true); }

    void append_to(std::string& out) const;

private:
    Detail(std::string_view key, uint64_t number, std::string_view text, bool is_text)
        : key_(key), number_(number), text_(text), is_text_(is_text) {}

    std::string_view key_;
    uint64_t number_;
    std::string_view text_;
    bool is_text_;
};

// "code=<code> msg=\"<message>\"" followed by the details.
std::string format_record(RecordCode code, std::initializer_list<Detail> details = {});

// Formats and writes the record at its level under "quenrix-nc", only when the
// writer's filter lets that level through. Never fails towards the caller.
void write_record(RecordCode code, std::initializer_list<Detail> details = {});

}  // namespace plugin
