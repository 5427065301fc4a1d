#include "modelfile/BoundedJson.h"

#include <stdexcept>
#include <string>

namespace TOLVA::TivReader {

nlohmann::json parseBoundedJson(const uint8_t* first, const uint8_t* last) {
    using json = nlohmann::json;
    // The callback sees the count of enclosing containers when a new one starts.
    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxJsonDepth) {
            throw std::runtime_error("document nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        return true;
    };
    return json::parse(first, last, limitDepth, true, false);
}

}  // namespace TOLVA::TivReader
