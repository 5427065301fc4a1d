#pragma once

#include <cstdint>
#include <mutex>

#include "sdk/NoiseCancellationTypes.h"

namespace TOLVA::Testing {

// What test processors saw, process-wide, so that tests above the SDK object can
// check what reached the processor.
struct Observation {
    int64_t constructed = 0;
    int64_t destroyed = 0;
    int64_t finalized = 0;
    int64_t frames = 0;  // process() calls that got past the length check
    bool ringtoneMode = false;
    float ringtoneThreshold = 0.0f;
    // The value of the latest frame; for the ringtone-exclusive mode `bypass` is
    // the processor's own decision and `rtValue` what its supplier gave.
    Audio::NoiseCancellation::PerFrameConfiguration value;
    Audio::RTExclusiveNC::PerFrameConfiguration rtValue;
};

class TestProbe {
public:
    static TestProbe& getInstance();

    Observation snapshot() const {
        std::lock_guard<std::mutex> lock(mutex);
        return observation;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        observation = Observation{};
    }
    template <typename F>
    void update(F&& change) {
        std::lock_guard<std::mutex> lock(mutex);
        change(observation);
    }

private:
    mutable std::mutex mutex;
    Observation observation;
};

}  // namespace TOLVA::Testing
