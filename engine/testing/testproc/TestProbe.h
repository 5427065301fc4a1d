#pragma once

#include <chrono>
#include <condition_variable>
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
    int64_t heldLoads = 0;  // constructions waiting in holdLoad()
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
        loadsReleased = false;
    }
    template <typename F>
    void update(F&& change) {
        std::lock_guard<std::mutex> lock(mutex);
        change(observation);
    }

    // A construction of a model with hold=yes waits here until releaseLoads().
    void holdLoad() {
        std::unique_lock<std::mutex> lock(mutex);
        ++observation.heldLoads;
        changed.notify_all();
        changed.wait(lock, [this] { return loadsReleased; });
        --observation.heldLoads;
    }
    void releaseLoads() {
        std::lock_guard<std::mutex> lock(mutex);
        loadsReleased = true;
        changed.notify_all();
    }
    // True once `count` constructions wait in holdLoad(), false after the timeout.
    bool waitForHeldLoads(int64_t count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [this, count] { return observation.heldLoads >= count; });
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool loadsReleased = false;
    Observation observation;
};

}  // namespace TOLVA::Testing
