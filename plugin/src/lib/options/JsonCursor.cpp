/*
 * Scans JSON at one moving byte position and throws a ReadError at the first fault. Callers look
 * at the kind of the next value, then either read it or skip it; the skipping path runs the same
 * string, number and literal scanners as the reading path, so ignored values are checked just as
 * strictly. Each scanner stops right after what it accepted and leaves the following character to
 * its caller. describe later turns the byte offset of a fault into a line and column by going over
 * the text again.
 */
#include "lib/options/JsonCursor.h"

#include <vector>

#include "common/PathConversion.h"

namespace plugin::json {

std::string describe(std::string_view text, const ReadError& error) {
    const std::size_t end = error.offset < text.size() ? error.offset : text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return error.description + " at line " + std::to_string(line) + " column " +
           std::to_string(error.offset - line_start + 1);
}

std::string_view kind_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::String: return "string";
        case ValueKind::Number: return "number";
        case ValueKind::Boolean: return "boolean";
        case ValueKind::Null: return "null";
        case ValueKind::Array: return "sequence";
        case ValueKind::Object: return "map";
    }
    return "value";
}

void JsonCursor::skip_whitespace() {
    while (!at_end()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            return;
        }
        ++pos_;
    }
}

// Decides from the first character alone and leaves the cursor on it, so `nope` counts as Null
// until scan_literal rejects it.
ValueKind JsonCursor::value_kind() {
    skip_whitespace();
    if (at_end()) {
        fail("EOF while parsing a value");
    }
    const char c = peek();
    switch (c) {
        case '"': return ValueKind::String;
        case '{': return ValueKind::Object;
        case '[': return ValueKind::Array;
        case 't':
        case 'f': return ValueKind::Boolean;
        case 'n': return ValueKind::Null;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                return ValueKind::Number;
            }
            fail("expected value");
    }
}

std::string JsonCursor::read_string() {
    std::string out;
    scan_string(&out);
    return out;
}

// Expects the cursor on the value itself. Whatever does not start with `t` is matched against
// `false` and fails there if it differs.
bool JsonCursor::read_bool() {
    if (peek() == 't') {
        scan_literal("true");
        return true;
    }
    scan_literal("false");
    return false;
}

// Leaves the cursor just past the colon; whitespace before the value is skipped by value_kind.
std::string JsonCursor::read_key() {
    skip_whitespace();
    if (at_end()) {
        fail("EOF while parsing an object");
    }
    if (peek() != '"') {
        fail("key must be a string");
    }
    std::string key = read_string();
    skip_whitespace();
    if (at_end()) {
        fail("EOF while parsing an object");
    }
    if (peek() != ':') {
        fail("expected `:`");
    }
    advance();
    return key;
}

void JsonCursor::skip_value() {
    // An explicit stack of open containers, so any depth costs memory, not stack.
    std::vector<char> open;
    // True when a value must start here, false when one has just ended. In `[1,{}]` the bracket is
    // pushed, 1 is scanned, the comma asks for another value, `{}` ends without a push, and `]`
    // empties the stack.
    bool need_value = true;
    while (true) {
        if (need_value) {
            const ValueKind kind = value_kind();
            need_value = false;
            if (kind == ValueKind::Object || kind == ValueKind::Array) {
                const char opener = peek();
                const char closer = opener == '{' ? '}' : ']';
                advance();
                skip_whitespace();
                // An empty container is finished here, because a closer is allowed straight after
                // the opener but not after a comma. At the end of the text the container is
                // pushed, and the next read reports the fault.
                if (!at_end() && peek() == closer) {
                    advance();
                } else {
                    open.push_back(opener);
                    if (opener == '{') {
                        read_key();
                    }
                    need_value = true;
                    continue;
                }
            } else if (kind == ValueKind::String) {
                scan_string(nullptr);
            } else if (kind == ValueKind::Number) {
                scan_number();
            } else if (kind == ValueKind::Boolean) {
                read_bool();
            } else {
                scan_literal("null");
            }
        }
        // A value has just ended; with no container open it was the outermost one, and what
        // follows it is left for the caller to judge.
        if (open.empty()) {
            return;
        }
        const bool in_object = open.back() == '{';
        const char closer = in_object ? '}' : ']';
        skip_whitespace();
        if (at_end()) {
            fail(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
        }
        if (peek() == ',') {
            advance();
            skip_whitespace();
            if (!at_end() && peek() == closer) {
                fail("trailing comma");
            }
            if (in_object) {
                read_key();
            }
            need_value = true;
        } else if (peek() == closer) {
            // The closed container is itself a finished value, so need_value stays false and the
            // next pass looks for a separator in its parent.
            advance();
            open.pop_back();
        } else {
            fail(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
        }
    }
}

// With a null `out` the string is checked but not stored. Bytes from 0x80 up are copied unchanged,
// without a check of their UTF-8 form.
void JsonCursor::scan_string(std::string* out) {
    advance();  // the opening quote
    while (true) {
        if (at_end()) {
            fail("EOF while parsing a string");
        }
        const char c = text_[pos_];
        if (c == '"') {
            advance();
            return;
        }
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            fail("control character (\\u0000-\\u001F) found while parsing a string");
        }
        if (c != '\\') {
            if (out != nullptr) {
                out->push_back(c);
            }
            advance();
            continue;
        }
        advance();
        if (at_end()) {
            fail("EOF while parsing a string");
        }
        const char e = text_[pos_];
        char plain = 0;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': break;
            default: fail("invalid escape");
        }
        advance();
        if (e != 'u') {
            if (out != nullptr) {
                out->push_back(plain);
            }
            continue;
        }
        // The cursor is past the `u`, so two back is the backslash: with the backslash at 10 the
        // cursor is at 12. Surrogate faults point there and not at the digits.
        const std::size_t escape_at = pos_ - 2;
        char32_t cp = read_hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail_at("lone trailing surrogate in hex escape", escape_at);
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // substr shortens its result at the end of the text, so a string cut off here fails
            // the comparison instead of being read past its end.
            if (text_.substr(pos_, 2) != "\\u") {
                fail_at("lone leading surrogate in hex escape", escape_at);
            }
            pos_ += 2;
            const char32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) {
                fail_at("lone leading surrogate in hex escape", escape_at);
            }
            // Each half carries ten bits. For D83D and DE00 the parts are 0x3D shifted to 0xF400
            // and 0x200, which with 0x10000 give U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) {
            // A checked code point (no surrogate, at most U+10FFFF) always converts.
            *out += TOLVA::COMMON::wideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
        }
    }
}

// Takes exactly four digits, highest first, in either case: `00e9` gives 14 * 16 + 9 = 233.
unsigned JsonCursor::read_hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end()) {
            fail("EOF while parsing a string");
        }
        const char c = text_[pos_];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            fail("invalid escape");
        }
        value = value * 16 + digit;
        advance();
    }
    return value;
}

// Checks only the form and computes no value, so `1e999` passes. It stops at the first character
// that cannot continue the number; in `12x` the `x` is left for the caller.
void JsonCursor::scan_number() {
    auto digit = [this] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    auto digits = [&] {
        // At least one digit is required, which rejects `1.` and `1e+`.
        if (!digit()) {
            fail("invalid number");
        }
        while (digit()) {
            advance();
        }
    };
    if (peek() == '-') {
        advance();
    }
    if (!digit()) {
        fail("invalid number");
    }
    // A leading zero must stand alone before a fraction or exponent: `0` and `0.5` pass, `01` does
    // not.
    if (peek() == '0') {
        advance();
        if (digit()) {
            fail("invalid number");
        }
    } else {
        digits();
    }
    if (!at_end() && peek() == '.') {
        advance();
        digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        advance();
        if (!at_end() && (peek() == '+' || peek() == '-')) {
            advance();
        }
        digits();
    }
}

// Does not look beyond the word, so in `nullx` the `x` is left for the caller's separator or end
// check.
void JsonCursor::scan_literal(std::string_view word) {
    for (const char expected : word) {
        if (at_end()) {
            fail("EOF while parsing a value");
        }
        if (peek() != expected) {
            fail("expected ident");
        }
        advance();
    }
}

}  // namespace plugin::json
