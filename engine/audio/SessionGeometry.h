#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace TOLVA::Audio {

// What a session carries on every frame: the stream's frames, the model's frame and
// hop, and the two conversions between them. Lengths are in samples.
struct SessionGeometry {
    size_t streamRate = 0;        // Hz
    size_t streamDurationMs = 0;  // one frame in and out
    size_t streamSamples = 0;     // per input frame
    size_t outputSamples = 0;     // per output frame
    size_t workingRate = 0;       // the model's, Hz
    size_t workingDurationMs = 0; // the model's analysis frame
    size_t workingSamplesPerInput = 0;
    size_t step = 0;              // hop, working-rate samples
    size_t delay = 0;             // zeros the output buffer starts with
    // Unread samples a frame's read must leave in the output buffer: 0 for the classic
    // cleaner, a hop for the deep filter (the pending tail of its last frame).
    size_t tail = 0;
};

// Proves, with the arithmetic the frame path uses, that every frame of the pair runs:
// each conversion (input to working rate, working to output rate, where the lengths
// differ) gives frames of the one fixed length the next stage takes, and over a whole
// cycle of the frame pattern (step / gcd(frame, step) frames) every read of the output
// buffer finds a frame and the tail. Returns the reason, naming the model's rate and
// frame and the stream's, when it does not.
std::optional<std::string> geometryFault(const SessionGeometry& geometry);

}  // namespace TOLVA::Audio
