/*
 * Turns one fuzz input into up to six C strings and hands them to the load, open, stream update,
 * close and token update calls in that order.
 */
#include "OptionsFuzzEntry.h"

#include <fstream>
#include <string>
#include <vector>

#include "audio_filter.h"

namespace tolva_fuzz {

void writeOptionsFuzzModel() {
    for (const char* name : {"noisefilter-a.tiv", "voicefilter-b.tiv", "voicefilter-c.tiv"}) {
        std::ofstream(name, std::ios::binary | std::ios::trunc) << "TESTPROC\nscale=1\n";
    }
}

bool fuzzOptions(const uint8_t* data, std::size_t size) {
    std::vector<std::string> texts(1);
    // The loop ends once a seventh text begins. The bytes "a", NUL, "b" give texts 0 and 1 and
    // leave the rest null, while an empty input still gives text 0 as an empty string.
    for (std::size_t i = 0; i < size && texts.size() <= 6; ++i) {
        if (data[i] == 0) {
            texts.emplace_back();
        } else {
            texts.back().push_back(static_cast<char>(data[i]));
        }
    }
    const auto text = [&](std::size_t i) { return i < texts.size() && i < 6 ? texts[i].c_str() : nullptr; };
    audio_filter_on_load(text(0));
    void* session = audio_filter_create_v2(48000, 48000, text(1), text(2));
    const bool opened = session != nullptr;
    if (opened) {
        audio_filter_update_stream_info(session, text(3));
        audio_filter_destroy(session);
    }
    audio_filter_update_token(text(4), text(5));
    return opened;
}

}  // namespace tolva_fuzz
