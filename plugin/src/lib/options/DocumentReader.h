#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plugin {

enum class FieldType { String, Boolean };

// One key of a document's table, in table order.
struct FieldSpec {
    std::string_view key;
    FieldType type;
    bool required;
};

// What was read for one key.
struct FieldValue {
    bool present = false;
    std::string text;
    bool flag = false;
};

// Reads a document that is a JSON object with the table's keys (exact match,
// unknown keys skipped whatever they hold, a key of the table given twice is a
// fault) or a JSON array of the values in table order. `values` has one entry per
// field. Returns the fault's description with its position, or nothing on success.
std::optional<std::string> read_document(std::string_view text, std::string_view struct_name,
                                         std::span<const FieldSpec> fields, std::span<FieldValue> values);

}  // namespace plugin
