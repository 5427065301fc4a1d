#include "audio/SessionGeometry.h"

#include <numeric>

#include "dsp/ResamplerInterface.h"

namespace TOLVA::Audio {

namespace {

std::string text(size_t value) { return std::to_string(value); }

std::string pairText(const SessionGeometry& g) {
    return "a " + text(g.workingDurationMs) + " ms model frame at " + text(g.workingRate) + " Hz on " +
           text(g.streamDurationMs) + " ms stream frames at " + text(g.streamRate) + " Hz";
}

// The conversion the frame path makes between frames of `from` and `to` samples: none
// when they are equal, else one whose rates are the two lengths.
size_t converted(size_t from, size_t to) {
    return from == to ? from : DSP::ResamplerInterface::frameLength(from, from, to);
}

}  // namespace

std::optional<std::string> geometryFault(const SessionGeometry& g) {
    const size_t d = g.workingSamplesPerInput;
    if (d == 0 || g.step == 0) {
        return pairText(g) + " gives the model no samples per frame.";
    }
    if (const size_t in = converted(g.streamSamples, d); in != d) {
        return pairText(g) + ": frames of " + text(g.streamSamples) + " samples become " + text(in) +
               " at the model's rate, not the " + text(d) + " of its frame.";
    }
    if (const size_t out = converted(d, g.outputSamples); out != g.outputSamples) {
        return pairText(g) + ": the model's frames of " + text(d) + " samples become " + text(out) +
               " at the output rate, not the " + text(g.outputSamples) + " of an output frame.";
    }
    // Both cleaners start with a hop of zeros to read and `delay` zeros to deliver,
    // take a hop of 2 x step samples whenever that many are unread and advance by step.
    const size_t span = 2 * g.step;
    const size_t cycle = g.step / std::gcd(d, g.step);
    size_t unread = g.step;
    size_t pending = g.delay;
    for (size_t frame = 0; frame < cycle; ++frame) {
        unread += d;
        while (unread >= span) {
            unread -= g.step;
            pending += g.step;
        }
        if (pending < d + g.tail) {
            return pairText(g) + ": frame " + text(frame) + " of its cycle of " + text(cycle) + " finds " +
                   text(pending) + " output samples, fewer than the " + text(d + g.tail) + " it reads and keeps.";
        }
        pending -= d;
    }
    return std::nullopt;
}

}  // namespace TOLVA::Audio
