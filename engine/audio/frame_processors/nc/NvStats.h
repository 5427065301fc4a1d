#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace TOLVA::Audio::NoiseCancellation::NvStats {

struct NoiseVoiceStats {
    // Noise intensity of a window of frames, quietest first.
    enum class NoiseIntensity : uint32_t { Quiet = 0, Low = 1, Medium = 2, High = 3 };
};

using NoiseIntensityTimes = std::unordered_map<NoiseVoiceStats::NoiseIntensity, unsigned int>;

// Index of each CSD time counter: probability above 0.5, from 0 to 0.5 (or not a
// number), below 0 (no classifier).
enum CsdTime : std::size_t { CsdAbove = 0, CsdBetween = 1, CsdBelow = 2 };

struct Stats {
    Stats();

    // While a frame is processed: the energies of one hop; after updateStats: the
    // frame's levels, 0..100.
    double voiceLevel = 0.0;
    double noiseLevel = 0.0;
    double csdProbability = 0.0;  // -1 without a CSD classifier
    // Published totals, in milliseconds.
    int32_t talkTimeMs = 0;
    NoiseIntensityTimes noiseIntensityTimeMs;  // keys 0..3 always present
    std::array<int32_t, 3> csdTimeMs{};        // indexed by CsdTime
};

// Noise and voice statistics of one stream: frame levels from the energies the
// engine feeds per hop, and totals (talk time, time per noise intensity, time per
// CSD outcome) over windows of 20 frames. Only frames that ask for statistics are
// fed; the totals never reset.
class NvStatsCalculator {
public:
    explicit NvStatsCalculator(std::size_t frameDurationMs);

    Stats& getStats() { return current; }
    const Stats& getStats() const { return current; }
    Stats& getSumStats() { return sum; }
    const Stats& getSumStats() const { return sum; }

    void resetEnergies();
    void resetSumEnergies();
    // Adds the current hop's energies and CSD probability to the frame's sums.
    void updateSumStats();
    // Closes a frame: levels from the summed energies, window bookkeeping, and,
    // when publish is true, the running totals copied into the published ones.
    void updateStats(bool publish);

    void calculateNoiseStats(Stats& s);
    void calculateVoiceStats(Stats& s);

private:
    struct RunningTotals {
        RunningTotals();
        int32_t talkTimeMs = 0;
        NoiseIntensityTimes noiseIntensityTimeMs;
        std::array<int32_t, 3> csdTimeMs{};
    };

    static constexpr uint64_t windowFrames = 20;
    static constexpr uint64_t talkThreshold = 36;
    static constexpr uint64_t hangoverWindows = 4;
    static constexpr uint64_t lowNoiseThreshold = 2;
    static constexpr uint64_t mediumNoiseThreshold = 25;
    static constexpr uint64_t highNoiseThreshold = 50;

    double noiseLevelSum = 0.0;
    uint64_t noiseFrameCount = 0;
    double voiceLevelSum = 0.0;
    uint64_t voiceFrameCount = 0;
    uint64_t hangoverCount = 0;
    RunningTotals running;
    Stats current;
    Stats sum;
    std::size_t frameDurationMs;
};

}  // namespace TOLVA::Audio::NoiseCancellation::NvStats
