#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva_fuzz {

// The test models that the seeds' session options name ("noisefilter-a.tiv",
// "voicefilter-b.tiv" and "voicefilter-c.tiv", relative to the current directory);
// call once, in the directory the target runs in.
void writeOptionsFuzzModel();

// Drives the C interface with the documents of one input: its bytes split at NUL
// bytes are the load options, the session options, the stream information, a later
// stream information, then a url and a token for the token update; a missing text
// is passed as NULL. No frame is processed, so no usage report is ever queued and
// no fuzzed url is contacted. Returns whether a session was opened.
bool fuzzOptions(const uint8_t* data, std::size_t size);

}  // namespace tolva_fuzz
