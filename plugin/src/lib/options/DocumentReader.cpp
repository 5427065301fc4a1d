/*
 * Walks a JSON text once and stores the values of known fields in slots supplied by the caller.
 * read_document builds a Reader and runs it once; the first character picks the object or the
 * array form, and both forms take typed values through read_field and separators through
 * next_member. The field table and the slots run in parallel, so one index names a field in both.
 * A fault at any depth is thrown as a ReadError and turned into the returned text, by which time
 * some slots may already be filled.
 */
#include "lib/options/DocumentReader.h"

#include "lib/options/JsonCursor.h"

namespace plugin {
namespace {

using json::JsonCursor;
using json::ValueKind;

class Reader {
public:
    Reader(std::string_view text, std::string_view struct_name, std::span<const FieldSpec> fields,
           std::span<FieldValue> values)
        : cursor_(text), struct_name_(struct_name), fields_(fields), values_(values) {}

    void read() {
        const ValueKind kind = cursor_.value_kind();
        if (kind == ValueKind::Object) {
            read_object();
        } else if (kind == ValueKind::Array) {
            read_array();
        } else {
            // value_kind has skipped the whitespace, so this offset is the first byte of the
            // value. Skipping comes before the type fault so that broken syntax wins: `tru`
            // reports an unexpected end, while `true` reports an invalid type.
            const std::size_t start = cursor_.offset();
            cursor_.skip_value();
            cursor_.fail_at(invalid_type(kind, "struct " + std::string(struct_name_)), start);
        }
        cursor_.skip_whitespace();
        if (!cursor_.at_end()) {
            cursor_.fail("trailing characters");
        }
    }

private:
    static std::string invalid_type(ValueKind kind, const std::string& expected) {
        return "invalid type: " + std::string(json::kind_name(kind)) + ", expected " + expected;
    }

    std::string elements_expected() const {
        return "struct " + std::string(struct_name_) + " with " + std::to_string(fields_.size()) + " elements";
    }

    // The index must be inside both spans. The type has to match exactly, so a null for an
    // optional field is a fault and does not count as absent.
    void read_field(std::size_t index) {
        const FieldSpec& spec = fields_[index];
        FieldValue& value = values_[index];
        const ValueKind kind = cursor_.value_kind();
        const std::size_t start = cursor_.offset();
        if (spec.type == FieldType::String && kind == ValueKind::String) {
            value.text = cursor_.read_string();
        } else if (spec.type == FieldType::Boolean && kind == ValueKind::Boolean) {
            value.flag = cursor_.read_bool();
        } else {
            // A malformed value is reported as such before its type.
            cursor_.skip_value();
            cursor_.fail_at(invalid_type(kind, spec.type == FieldType::String ? "a string" : "a boolean"), start);
        }
        // Set only after a successful read; read_object relies on it to detect duplicates and
        // missing fields.
        value.present = true;
    }

    // After a member or element: true when the container goes on.
    bool next_member(char closer, const char* eof_text, const char* expected_text) {
        cursor_.skip_whitespace();
        if (cursor_.at_end()) {
            cursor_.fail(eof_text);
        }
        // At the end of the text after a comma this still returns true, so the next key or value
        // read reports the unexpected end.
        if (cursor_.peek() == ',') {
            cursor_.advance();
            cursor_.skip_whitespace();
            if (!cursor_.at_end() && cursor_.peek() == closer) {
                cursor_.fail("trailing comma");
            }
            return true;
        }
        // The closer is left unread, because the callers take its offset before stepping over it.
        if (cursor_.peek() == closer) {
            return false;
        }
        cursor_.fail(expected_text);
    }

    void read_object() {
        cursor_.advance();
        cursor_.skip_whitespace();
        // A text that ends right after the brace enters the loop as well, so that read_key raises
        // the fault.
        if (cursor_.at_end() || cursor_.peek() != '}') {
            do {
                cursor_.skip_whitespace();
                const std::size_t key_at = cursor_.offset();
                const std::string key = cursor_.read_key();
                std::size_t index = 0;
                while (index < fields_.size() && fields_[index].key != key) {
                    ++index;
                }
                if (index == fields_.size()) {
                    // Skipping still checks the syntax of the value. Nothing is recorded for an
                    // unknown key, so it may be repeated.
                    cursor_.skip_value();
                } else if (values_[index].present) {
                    cursor_.fail_at("duplicate field `" + std::string(fields_[index].key) + "`", key_at);
                } else {
                    read_field(index);
                }
            } while (next_member('}', "EOF while parsing an object", "expected `,` or `}`"));
        }
        const std::size_t end = cursor_.offset();
        cursor_.advance();
        // Runs after the whole object, since keys may come in any order. The first missing field
        // in table order is reported, at the closing brace.
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].required && !values_[i].present) {
                cursor_.fail_at("missing field `" + std::string(fields_[i].key) + "`", end);
            }
        }
    }

    void read_array() {
        cursor_.advance();
        cursor_.skip_whitespace();
        std::size_t count = 0;
        if (cursor_.at_end() || cursor_.peek() != ']') {
            do {
                cursor_.skip_whitespace();
                // Tested before the element is read, so with two fields a third element is a fault
                // at its own start, whatever its type.
                if (count == fields_.size()) {
                    cursor_.fail("too many elements, expected " + elements_expected());
                }
                read_field(count);
                ++count;
            } while (next_member(']', "EOF while parsing a list", "expected `,` or `]`"));
        }
        const std::size_t end = cursor_.offset();
        cursor_.advance();
        // Elements fill the table from the front, so only fields from count onwards can be absent.
        // Optional ones may be left off the end, but none can be skipped in the middle.
        for (std::size_t i = count; i < fields_.size(); ++i) {
            if (fields_[i].required) {
                cursor_.fail_at("invalid length " + std::to_string(count) + ", expected " + elements_expected(), end);
            }
        }
    }

    JsonCursor cursor_;
    // These views do not own their data; the name, table and slots must outlive the Reader.
    std::string_view struct_name_;
    std::span<const FieldSpec> fields_;
    std::span<FieldValue> values_;
};

}  // namespace

std::optional<std::string> read_document(std::string_view text, std::string_view struct_name,
                                         std::span<const FieldSpec> fields, std::span<FieldValue> values) {
    try {
        Reader(text, struct_name, fields, values).read();
        return std::nullopt;
    } catch (const json::ReadError& error) {
        return json::describe(text, error);
    }
}

}  // namespace plugin
