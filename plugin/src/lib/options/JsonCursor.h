#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace plugin::json {

// A fault of a document: its description and the byte offset where it was found.
// The description never holds content of the document (a token must not reach the
// log through it).
struct ReadError {
    std::string description;
    std::size_t offset;
};

// "<description> at line L column C" (both counted from 1, columns in bytes).
std::string describe(std::string_view text, const ReadError& error);

// What a JSON value is, for "invalid type" descriptions.
enum class ValueKind { String, Number, Boolean, Null, Array, Object };
std::string_view kind_name(ValueKind kind);

// A strict RFC 8259 scanner over one document. Faults are thrown as ReadError and
// caught by the document reader.
class JsonCursor {
public:
    explicit JsonCursor(std::string_view text) : text_(text) {}

    void skip_whitespace();
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    std::size_t offset() const { return pos_; }
    void advance() { ++pos_; }

    // Kind of the value starting here (after whitespace); a fault when none does.
    ValueKind value_kind();

    // Reads a string value (the cursor is at its opening quote), unescaped to UTF-8.
    std::string read_string();
    // Reads "true" or "false".
    bool read_bool();
    // Reads an object member's key and the colon after it.
    std::string read_key();
    // Skips one value of any kind and depth without recursion.
    void skip_value();

    [[noreturn]] void fail(std::string description) const { throw ReadError{std::move(description), pos_}; }
    [[noreturn]] void fail_at(std::string description, std::size_t offset) const {
        throw ReadError{std::move(description), offset};
    }

private:
    void scan_string(std::string* out);
    void scan_number();
    void scan_literal(std::string_view word);
    unsigned read_hex4();

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace plugin::json
