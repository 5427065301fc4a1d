/*
 * Turns hop energies into frame levels and into totals of talk time, noise intensity and CSD
 * outcome. Hop values placed in current are added to sum by updateSumStats; once a frame's hops
 * are in, updateStats writes the levels into current and passes them through the noise and voice
 * bookkeeping. Resetting is a separate step, so sum has to be cleared before the next frame or the
 * old energy carries over. Totals build up in running and reach current only on a publishing call.
 */
#include "audio/frame_processors/nc/NvStats.h"

#include <cmath>
#include <limits>

#include "audio/StatisticsTransform.h"

namespace TOLVA::Audio::NoiseCancellation::NvStats {

namespace {

using NoiseIntensity = NoiseVoiceStats::NoiseIntensity;

constexpr int kLevelScale = 15;
constexpr float kLevelReference = 0.5f;

NoiseIntensityTimes zeroIntensityTimes() {
    return {{NoiseIntensity::Quiet, 0u}, {NoiseIntensity::Low, 0u}, {NoiseIntensity::Medium, 0u},
            {NoiseIntensity::High, 0u}};
}

// Totals saturate instead of wrapping, so a stream that runs for weeks reports its
// largest total rather than a negative or restarted one.
template <typename Counter>
void addSaturating(Counter& counter, uint64_t amount) {
    // The room left is compared, not the finished sum, so the addition cannot overflow. With an
    // int32_t counter at 2147483600, adding 400 exceeds the 47 left and gives 2147483647.
    constexpr uint64_t max = static_cast<uint64_t>(std::numeric_limits<Counter>::max());
    const uint64_t value = static_cast<uint64_t>(counter);
    counter = static_cast<Counter>(amount >= max - value ? max : value + amount);
}

// A window's mean level, truncated; a mean that is no positive number counts as 0.
uint64_t truncatedMean(double levelSum, uint64_t frames) {
    const double mean = levelSum / static_cast<double>(frames);
    if (!(mean > 0.0)) return 0;
    // As a double this literal is 2^64, the first value a uint64_t cannot hold, so the cast below
    // stays defined.
    if (mean >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(mean);
}

}  // namespace

Stats::Stats() : noiseIntensityTimeMs(zeroIntensityTimes()) {}

NvStatsCalculator::RunningTotals::RunningTotals() : noiseIntensityTimeMs(zeroIntensityTimes()) {}

NvStatsCalculator::NvStatsCalculator(std::size_t frameDurationMs) : frameDurationMs(frameDurationMs) {}

void NvStatsCalculator::resetEnergies() {
    current.voiceLevel = 0.0;
    current.noiseLevel = 0.0;
    current.csdProbability = 0.0;
}

void NvStatsCalculator::resetSumEnergies() {
    sum.voiceLevel = 0.0;
    sum.noiseLevel = 0.0;
    sum.csdProbability = 0.0;
}

void NvStatsCalculator::updateSumStats() {
    sum.voiceLevel += current.voiceLevel;
    sum.noiseLevel += current.noiseLevel;
    sum.csdProbability += current.csdProbability;
}

void NvStatsCalculator::updateStats(bool publish) {
    // Levels of the summed hop energies, not of their mean.
    current.voiceLevel = Manipulators::energyTransformToStat(sum.voiceLevel, kLevelScale, kLevelReference);
    current.noiseLevel = Manipulators::energyTransformToStat(sum.noiseLevel, kLevelScale, kLevelReference);
    calculateNoiseStats(current);
    calculateVoiceStats(current);
    // Without publishing, the running totals still advance, and current keeps those of the last
    // publishing call.
    if (publish) {
        current.talkTimeMs = running.talkTimeMs;
        for (auto& [intensity, timeMs] : current.noiseIntensityTimeMs) {
            timeMs = running.noiseIntensityTimeMs[intensity];
        }
        current.csdTimeMs = running.csdTimeMs;
    }
}

void NvStatsCalculator::calculateNoiseStats(Stats& s) {
    noiseFrameCount += 1;
    noiseLevelSum += s.noiseLevel;

    // NaN fails both comparisons and so counts as "from 0 to 0.5".
    if (s.csdProbability < 0.0) {
        addSaturating(running.csdTimeMs[CsdBelow], frameDurationMs);
    } else if (s.csdProbability > 0.5) {
        addSaturating(running.csdTimeMs[CsdAbove], frameDurationMs);
    } else {
        addSaturating(running.csdTimeMs[CsdBetween], frameDurationMs);
    }

    // The frame count keeps growing and only the sum restarts, so windows close on frames 20, 40,
    // 60 and so on.
    if (noiseFrameCount % windowFrames != 0) return;
    const uint64_t mean = truncatedMean(noiseLevelSum, windowFrames);
    // Clearing the sum also confines a NaN level to its own window, which then counts as Quiet.
    noiseLevelSum = 0.0;
    NoiseIntensity intensity = NoiseIntensity::High;
    // Thresholds are inclusive and act on the truncated mean: 2.9 becomes 2 and is Quiet, 25.9
    // becomes 25 and is Low, 51 is High.
    if (mean <= lowNoiseThreshold) {
        intensity = NoiseIntensity::Quiet;
    } else if (mean <= mediumNoiseThreshold) {
        intensity = NoiseIntensity::Low;
    } else if (mean <= highNoiseThreshold) {
        intensity = NoiseIntensity::Medium;
    }
    addSaturating(running.noiseIntensityTimeMs[intensity], windowFrames * frameDurationMs);
}

void NvStatsCalculator::calculateVoiceStats(Stats& s) {
    voiceFrameCount += 1;
    voiceLevelSum += s.voiceLevel;

    if (voiceFrameCount % windowFrames != 0) return;
    const uint64_t mean = truncatedMean(voiceLevelSum, windowFrames);
    voiceLevelSum = 0.0;
    if (mean >= talkThreshold) {
        // Talk refills the hangover. With 10 ms frames a window is 200 ms, so up to four quieter
        // windows, 800 ms, still count after the last talk window.
        hangoverCount = 0;
        addSaturating(running.talkTimeMs, windowFrames * frameDurationMs);
    } else if (hangoverCount < hangoverWindows) {
        // Short pauses after talk still count as talk; before any talk they only
        // use up the hangover.
        hangoverCount += 1;
        if (running.talkTimeMs != 0) {
            addSaturating(running.talkTimeMs, windowFrames * frameDurationMs);
        }
    }
}

}  // namespace TOLVA::Audio::NoiseCancellation::NvStats
