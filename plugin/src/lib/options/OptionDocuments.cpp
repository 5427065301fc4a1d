/*
 * Defines the field tables of three option documents and moves the values read for them into typed
 * records. Each public function hands its table and a fill function to read_as, which runs
 * read_document and calls the fill only when there was no fault. A table's order matters twice: it
 * is the element order of the array form and the index the fill function uses, so the two must be
 * changed together.
 */
#include "lib/options/OptionDocuments.h"

#include <array>

#include "lib/options/DocumentReader.h"

namespace plugin {
namespace {

template <typename T, std::size_t N, typename Fill>
DocumentResult<T> read_as(std::string_view text, std::string_view name, const std::array<FieldSpec, N>& fields,
                          Fill fill) {
    // Sized by the same N as the table, which gives read_document its one slot per field.
    std::array<FieldValue, N> values;
    DocumentResult<T> result;
    if (auto error = read_document(text, name, fields, values)) {
        result.error = std::move(*error);
        return result;
    }
    // The value is created only on success, so a partly read document never reaches the caller.
    result.value.emplace();
    fill(*result.value, values);
    return result;
}

}  // namespace

DocumentResult<TolvaGlobalOptions> read_tolva_global_options(std::string_view text) {
    static constexpr std::array<FieldSpec, 2> fields{{
        {"url", FieldType::String, true},
        {"token", FieldType::String, true},
    }};
    return read_as<TolvaGlobalOptions>(text, "TolvaGlobalOptions", fields, [](auto& r, auto& v) {
        r.url = std::move(v[0].text);
        r.token = std::move(v[1].text);
    });
}

DocumentResult<TolvaOptions> read_tolva_options(std::string_view text) {
    // The optional field comes last so that the array form can omit it: `["m"]` is accepted, `[]`
    // is not.
    static constexpr std::array<FieldSpec, 2> fields{{
        {"modelPath", FieldType::String, true},
        {"useFloat", FieldType::Boolean, false},
    }};
    return read_as<TolvaOptions>(text, "TolvaOptions", fields, [](auto& r, auto& v) {
        r.model_path = std::move(v[0].text);
        // An absent key gives false.
        r.use_float = v[1].present && v[1].flag;
    });
}

DocumentResult<StreamInfo> read_stream_info(std::string_view text) {
    static constexpr std::array<FieldSpec, 6> fields{{
        {"url", FieldType::String, true},
        {"roomId", FieldType::String, true},
        {"roomName", FieldType::String, true},
        {"participantIdentity", FieldType::String, true},
        {"participantId", FieldType::String, true},
        {"trackId", FieldType::String, true},
    }};
    return read_as<StreamInfo>(text, "StreamInfo", fields, [](auto& r, auto& v) {
        r.url = std::move(v[0].text);
        r.room_id = std::move(v[1].text);
        r.room_name = std::move(v[2].text);
        r.participant_identity = std::move(v[3].text);
        r.participant_id = std::move(v[4].text);
        r.track_id = std::move(v[5].text);
    });
}

}  // namespace plugin
