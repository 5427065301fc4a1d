/*
 * Runs the engine's cleaner on a synthetic signal and checks it against an independent model of
 * the same processing, once for each row of a table of settings. A row first goes through the
 * engine, which records its outputs, statistics and network inputs frame by frame. The same
 * samples are then replayed hop by hop through the reference, which carries its own history,
 * masks, gate, freeze and counters from hop to hop. Both sides take their settings from the same
 * functions of the row and the frame index, and their network answers from the same scripts,
 * indexed by evaluation count. One network run too many or too few therefore shifts every later
 * gain. The replay keeps the worst deviation of each quantity and judges it at the end, so a
 * failure names the place where it was largest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "CleanerFixtures.h"
#include "support/SpectralReference.h"

// The classic cleaner over a few hundred frames of a two-tone-plus-noise signal,
// with a scripted network and scripted classifiers, against a reference written
// here from the formulas in double precision (its own DFT, no engine block): the
// output samples, every input of the network and of the two classifiers, and the
// statistics of every frame.
namespace cleaner_test {
namespace {

using spectral_ref::BandGroups;
using spectral_ref::RealDft;
using spectral_ref::Spectrum;

// ---- scripts shared by the engine's stand-in networks and the reference ----

// Gain of band j at the network's evaluation e: varying in [0.05, 0.95].
double scriptedGain(size_t e, size_t j) {
    // Staying below 1 matters beyond realism: the CSD path raises 1 - gain to a fractional power,
    // which would be NaN for a gain above 1.
    return 0.5 + 0.45 * std::sin(0.37 * double(e) + 0.9 * double(j) + 0.2);
}
// The values 0.5 and 0.49 sit on either side of the reference's >= 0.5 test, so hop 2 counts as
// speech and hop 3 as silence. Five of the eight entries pass.
constexpr std::array<float, 8> kVadScript = {0.9f, 0.2f, 0.5f, 0.49f, 0.7f, 0.1f, 0.95f, 0.6f};
// The statistics ask for a probability strictly above 0.5, so a lone 0.5 is booked in the lower
// class, next to 0.45.
constexpr std::array<float, 8> kCsdScript = {0.1f, 0.8f, 0.45f, 0.6f, 0.3f, 0.9f, 0.5f, 0.05f};

// Two tones and noise (16-bit scale) whose level moves between loud, medium and
// quiet stretches, with a click every 37th frame.
std::vector<float> testSignal(size_t rate, size_t samples, size_t frameSamples) {
    // The noise comes from a fixed seed and wrapping 32-bit arithmetic, so every run gets the same
    // samples. Without a click the sum stays within 5000 + 2500 + 600 + 30 = 8130, below the 12000
    // skip threshold of rowConfig, so only a clicked frame can be skipped.
    std::vector<float> x(samples);
    uint32_t lcg = 12345;
    for (size_t n = 0; n < samples; ++n) {
        const double t = double(n) / double(rate);
        const double env = t < 0.9 ? 1.0 : t < 1.3 ? 0.2 : t < 1.9 ? 0.01 : t < 2.3 ? 0.2 : 1.0;
        lcg = lcg * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23, less one, give a value in [-1, 1).
        const double noise = double(lcg >> 8) / double(1u << 23) - 1.0;
        double v = env * (5000.0 * std::sin(2.0 * M_PI * 440.0 * t) + 2500.0 * std::sin(2.0 * M_PI * 1830.0 * t + 0.3)) +
                   noise * (600.0 * env + 30.0);
        // The click is one sample in the middle of frames 5, 42, 79 and so on. It needs the
        // caller's frame length, or the clicks would not fall once in a processor frame.
        if ((n / frameSamples) % 37 == 5 && n % frameSamples == frameSamples / 2) v += 15000.0;
        x[n] = static_cast<float>(v);
    }
    return x;
}

// ---- the rows ----

struct Geometry {
    // Two lengths are in play: the model's analysis frame and the processor's frame. For k32At10
    // they are 512 and 160 samples with a step of 256, so some processor frames complete a hop and
    // others complete none.
    size_t rate;
    size_t modelMs;
    size_t frameMs;
    size_t delay;  // as the processor's chain sets it for these durations
    size_t frameSize() const { return rate * modelMs / 1000; }
    size_t step() const { return frameSize() / 2; }
    size_t perFrame() const { return rate * frameMs / 1000; }
};
constexpr Geometry k20At10{16000, 20, 10, 160};
constexpr Geometry k20At20{16000, 20, 20, 160};
constexpr Geometry k32At10{16000, 32, 10, 496};
constexpr Geometry k32At20{16000, 32, 20, 448};

// The test table fills these fields by position, so a new field belongs at the end. Inserted
// earlier, it would shift the numbers and flags of existing rows.
struct Row {
    std::string name;
    Geometry g;
    size_t bandStart = 0;  // the band runs to the last bin
    size_t compress = 0;
    bool allOptions = false;  // every mask option, the gate, rescale, skip and freeze
    bool varyFrames = false;  // suppression level, bypass, skipStats and publishing vary per frame
    bool vad = false;
    bool csd = false;
    bool speakerFix = false;  // the background-speaker fix on most frames
};

// Called by the engine run and again by the replay, so it must depend on nothing but the row and
// the frame index. The different prime periods make the options meet in changing combinations:
// frame 30, for example, is both bypassed (30 % 23 = 7) and without statistics (30 % 19 = 11).
MainCleaner::FrameValue scheduledValue(const Row& row, size_t f) {
    MainCleaner::FrameValue v = frameValue();
    v.publishStats = true;
    if (row.varyFrames) {
        v.suppressionLevel = f % 3 == 0 ? 100.0f : f % 3 == 1 ? 40.0f : 75.0f;
        v.bypass = f % 23 == 7;
        v.skipStats = f % 19 == 11;
        v.publishStats = f % 5 != 3;
    }
    v.backgroundSpeakerFixEnabled = row.speakerFix && f % 11 != 4;
    return v;
}

NCConfiguration rowConfig(const Row& row) {
    const size_t n = row.g.frameSize();
    const size_t bins = n / 2 + 1;
    // The engine run and the replay build their groups from the same two numbers. These must
    // agree, since they fix the length of the normalisation lists, of the network's output and of
    // the reference's features.
    const BandGroups groups(bins - row.bandStart, row.compress);
    NCConfiguration c = smallConfig();
    c.workingSampleRate = int32_t(row.g.rate);
    c.workingFrameDuration = int32_t(row.g.modelMs);
    c.step = int32_t(row.g.step());
    c.compressRate = int32_t(row.compress);
    c.frameCount = 3;
    c.rescaleRange.filterRangeStart = row.bandStart;
    // The end is exclusive: a 320-sample frame has 161 bins, and the band is [bandStart, 161).
    c.rescaleRange.filterRangeEnd = bins;
    c.rescaleRange.coefficientNumber = int32_t(bins);
    // The preset lists are emptied first because the loop appends; leftover entries would shift
    // every mean and deviation.
    c.normalizationParams.weight_MU.clear();
    c.normalizationParams.weight_SD.clear();
    for (size_t i = 0; i < groups.features(); ++i) {
        c.normalizationParams.weight_MU.push_back(8.0f + 0.01f * float(i));
        c.normalizationParams.weight_SD.push_back(2.0f + 0.001f * float(i));
    }
    // The classifiers share the cleaner's hop; their band, grouping, history and
    // normalisation are their own.
    ClassifierConfig classifier = smallClassifier();
    classifier.workingSampleRate = int32_t(row.g.rate);
    classifier.workingFrameDuration = int32_t(row.g.modelMs);
    classifier.step = int32_t(row.g.step());
    classifier.rescaleRange.filterRangeStart = 1;
    classifier.rescaleRange.filterRangeEnd = bins;
    classifier.rescaleRange.coefficientNumber = int32_t(bins);
    classifier.compressRate = 2;
    classifier.frameCount = 2;
    classifier.lpsEps = 1e-2f;
    classifier.normalizationParams.weight_MU = {20.0f, 21.0f, 19.5f};
    classifier.normalizationParams.weight_SD = {3.0f, 2.5f};
    c.vadConfig = c.csdConfig = classifier;
    c.vadEnabled = row.vad;
    c.csdEnabled = row.csd;
    c.csdRmPower = 1.5f;
    // Low and high threshold apart, so that swapping them changes the output.
    c.backgroundSpeakerFix = {6.0f, 18.0f, 12.0f, 4, 0.5f, true};
    // These settings are tuned to testSignal. Its quiet stretch has a mean square of roughly 2e3
    // and so falls below the lower freeze threshold, the medium stretches lie near 6e5 between the
    // two, and the loud ones exceed the upper.
    if (row.allOptions) {
        c.smoothRmModify = true;
        c.highFreqSmooth = true;
        c.smoothCoef = 0.6f;
        c.enableRmThreshold = true;
        c.rmThreshold = 0.3f;
        c.volumeUp = {10.0f, true};
        c.clipFix = {true, 7000.0f};
        c.energyThresholdCut = {1e5f, true};
        c.rescaleRange.rescale = true;
        c.rescaleRange.en = 1e5f;
        c.rescaleRange.ampl = 3000.0f;
        c.skipFrame = {12000.0f, true};
        c.pnc.freezeLowEnThr = 1e4f;
        c.pnc.freezeHighEnThr = 2e6f;
    }
    return c;
}

// The three rates are equal because the reference does no resampling; it compares output samples
// with its own at the same rate.
Params rowParams(const Geometry& g) {
    Params p;
    p.inputRate = p.workingRate = p.outputRate = g.rate;
    p.inputSamples = p.outputSamples = p.workingSamplesPerInput = g.perFrame();
    p.inputDurationMs = p.outputDurationMs = g.frameMs;
    p.workingSamples = g.frameSize();
    p.workingDurationMs = g.modelMs;
    p.delay = g.delay;
    return p;
}

// A stand-in network whose output follows a script of its evaluation count.
std::shared_ptr<FakeNetwork> scriptedNetwork(long inputs, long outputs, std::function<float(size_t e, size_t j)> script) {
    // The count lives behind a shared pointer because the callable may be copied when it is
    // stored, and the copies must go on counting together. It moves on only after the whole output
    // is written, so the outputs of one evaluation see the same e.
    auto count = std::make_shared<size_t>(0);
    return std::make_shared<FakeNetwork>(std::vector<long>{1, inputs}, std::vector<long>{1, outputs},
                                         [count, script](const std::vector<float>&, std::vector<float>& out) {
                                             for (size_t j = 0; j < out.size(); ++j) out[j] = script(*count, j);
                                             ++*count;
                                         });
}

// ---- the reference ----

struct FrameStats {
    double voice = 0, noise = 0, csd = 0;
    int32_t talk = 0;
    std::array<uint32_t, 4> intensity{};
    std::array<int32_t, 3> csdTime{};
};

// Statistics of the frames, from their formulas.
class StatsReference {
public:
    explicit StatsReference(int32_t frameMs) : frameMs(frameMs) {}
    void resetEnergies() { voice = noise = csd = 0; }
    void resetSums() { sumVoice = sumNoise = sumCsd = 0; }
    void addHop() {
        sumVoice += voice;
        sumNoise += noise;
        sumCsd += csd;
    }
    // Levels and the CSD value are updated on each call, while the accumulated times reach the
    // published copy only when publish is set. Time from an unpublished frame is not lost: it
    // stays in running and shows at the next publishing.
    void close(bool publish) {
        published.voice = spectral_ref::statLevel(sumVoice);
        published.noise = spectral_ref::statLevel(sumNoise);
        published.csd = csd;
        ++frames;
        noiseSum += published.noise;
        if (csd < 0) {
            running.csdTime[2] += frameMs;
        } else if (csd > 0.5) {
            running.csdTime[0] += frameMs;
        } else {
            running.csdTime[1] += frameMs;
        }
        voiceSum += published.voice;
        if (frames % 20 == 0) {
            // The means over 20 closed frames are cut to whole numbers before they are classed, so
            // a noise mean of 25.9 counts as 25 and lands in the second class.
            const auto noiseMean = uint64_t(noiseSum / 20);
            const auto voiceMean = uint64_t(voiceSum / 20);
            noiseSum = voiceSum = 0;
            running.intensity[noiseMean <= 2 ? 0 : noiseMean <= 25 ? 1 : noiseMean <= 50 ? 2 : 3] += 20 * frameMs;
            if (voiceMean >= 36) {
                hangover = 0;
                running.talk += 20 * frameMs;
            } else if (hangover < 4) {
                ++hangover;
                if (running.talk != 0) running.talk += 20 * frameMs;
            }
        }
        if (publish) {
            published.talk = running.talk;
            published.intensity = running.intensity;
            published.csdTime = running.csdTime;
        }
    }

    double voice = 0, noise = 0, csd = 0;
    double sumVoice = 0, sumNoise = 0, sumCsd = 0;
    FrameStats published;

private:
    int32_t frameMs;
    uint64_t frames = 0, hangover = 0;
    double noiseSum = 0, voiceSum = 0;
    FrameStats running;
};

// The energy gate: recent energy against the long-term energy of loud frames.
struct GateReference {
    // The loud history starts as zeros, and loud counts how many entries are real, so the mean is
    // right while the history fills.
    GateReference(size_t longLength, double threshold) : longHistory(longLength, 0.0), threshold(threshold) {}
    void feed(const std::vector<double>& x) {
        double e = 0;
        for (double v : x) e += v * v;
        e /= double(x.size());
        // Each entry is a tenth of the energy and ten are kept, so shortSum is the mean of the
        // last ten hops. The threshold is compared with this tenth: 1e5 asks for a mean square of
        // 1e6.
        const double s = e / 10.0;
        shortSum += s - shortHistory.front();
        shortHistory.pop_front();
        shortHistory.push_back(s);
        if (s >= threshold) {
            loud = std::min(loud + 1, longHistory.size());
            longSum += e - longHistory.front();
            longHistory.pop_front();
            longHistory.push_back(e);
        }
        // Until a loud hop has been seen there is nothing to compare with. The gate stays open,
        // and the divisions by loud below are avoided.
        if (loud == 0) {
            gain = 1.0;
            return;
        }
        // The gate opens fully at 1/15 of the mean loud energy and closes at 1/80, with a squared
        // ramp between. For a loud mean of 1.2e6 these are 80000 and 15000, so a recent mean of
        // 47500 lies halfway and gives 0.5^2 = 0.25.
        const double a = longSum / (15.0 * double(loud));
        const double b = longSum / (80.0 * double(loud));
        gain = shortSum <= b ? 0.0 : shortSum >= a ? 1.0 : std::pow((shortSum - b) / (a - b), 2);
    }
    std::deque<double> shortHistory = std::deque<double>(10, 0.0);
    std::deque<double> longHistory;
    double threshold;
    double shortSum = 0, longSum = 0;
    size_t loud = 0;
    double gain = 1.0;
};

// The rescale's ring of loud hop energies, seeded with ampl^2.
struct RingReference {
    RingReference(size_t capacity, double threshold, double seed) : ring{seed}, capacity(capacity), threshold(threshold) {}
    // A quiet hop is not stored but still gets the current mean. The seed takes one slot, so the
    // mean never divides by zero, and it is the first entry overwritten once the ring is full.
    // With a seed of 9e6, a first loud hop of 1e6 returns 5e6.
    double feed(double e) {
        if (e >= threshold) {
            if (ring.size() < capacity) {
                ring.push_back(e);
            } else {
                ring[next] = e;
                next = (next + 1) % capacity;
            }
        }
        double sum = 0;
        for (double v : ring) sum += v;
        return sum / double(ring.size());
    }
    std::vector<double> ring;
    size_t capacity, next = 0;
    double threshold;
};

struct Tolerances {
    double sample = 0.02;   // 16-bit scale
    double feature = 2e-3;  // normalised network input
    double level = 1e-4;    // statistics level, 0..100
};

// Largest deviation of one quantity, with where it happened.
struct Deviation {
    double worst = 0;
    std::string where;
    void see(double engine, double reference, const std::string& at) {
        // NaN would fail the comparison below and go unnoticed, so a non-finite engine value is
        // turned into an infinite deviation.
        const double d = std::isfinite(engine) ? std::fabs(engine - reference) : INFINITY;
        if (d > worst) {
            worst = d;
            where = at + ": engine " + std::to_string(engine) + ", reference " + std::to_string(reference);
        }
    }
};

// One recorded network input against the reference's, value by value.
void seeInput(Deviation& d, const std::vector<std::vector<float>>& seen, size_t index, const std::vector<double>& want,
              const std::string& at) {
    // A missing or wrongly sized input is recorded as an infinite deviation instead of ending the
    // test, so the other quantities are still compared. Nothing exceeds infinity, so the text
    // keeps naming the first such place.
    if (index >= seen.size()) {
        d.see(INFINITY, 0, at + ": the network did not run");
        return;
    }
    if (seen[index].size() != want.size()) {
        d.see(INFINITY, 0, at + ": " + std::to_string(seen[index].size()) + " inputs");
        return;
    }
    for (size_t i = 0; i < want.size(); ++i) d.see(seen[index][i], want[i], at + " input " + std::to_string(i));
}

struct EngineRun {
    std::vector<std::vector<float>> outputs;
    std::vector<FrameStats> stats;
    std::vector<std::vector<float>> ncInputs;
    std::vector<std::vector<float>> vadInputs;
    std::vector<std::vector<float>> csdInputs;
};

EngineRun runEngine(const Row& row, const std::vector<float>& input) {
    using TOLVA::Audio::NoiseCancellation::NvStats::NoiseVoiceStats;
    const Geometry& g = row.g;
    const size_t bins = g.frameSize() / 2 + 1;
    const BandGroups groups(bins - row.bandStart, row.compress);
    Networks nets;
    nets.nc = scriptedNetwork(-1, long(groups.features()), [](size_t e, size_t j) { return float(scriptedGain(e, j)); });
    nets.vad = scriptedNetwork(-1, 1, [](size_t e, size_t) { return kVadScript[e % kVadScript.size()]; });
    nets.csd = scriptedNetwork(-1, 1, [](size_t e, size_t) { return kCsdScript[e % kCsdScript.size()]; });
    auto cleaner = nets.make(rowConfig(row), rowParams(g));
    EngineRun run;
    const size_t d = g.perFrame();
    // The order within a frame matters: the options are set first, cleanNoise overwrites the frame
    // with its output, and the statistics are copied at once, before the next frame changes them.
    for (size_t f = 0; f * d + d <= input.size(); ++f) {
        cleaner->setFrameValue(scheduledValue(row, f));
        std::vector<float> frame(input.begin() + long(f * d), input.begin() + long(f * d + d));
        cleaner->cleanNoise(frame);
        run.outputs.push_back(frame);
        const auto& s = cleaner->getStatsCalculator().getStats();
        FrameStats got{s.voiceLevel, s.noiseLevel, s.csdProbability, s.talkTimeMs, {}, s.csdTimeMs};
        for (uint32_t k = 0; k < 4; ++k) got.intensity[k] = s.noiseIntensityTimeMs.at(NoiseVoiceStats::NoiseIntensity(k));
        run.stats.push_back(got);
    }
    run.ncInputs = nets.nc->seen;
    run.vadInputs = nets.vad->seen;
    run.csdInputs = nets.csd->seen;
    return run;
}

// A classifier's network input: its own window over one analysis frame, log band
// features, the last frameCount hops of them (zeros before the first), normalised.
class ClassifierReference {
public:
    ClassifierReference(const ClassifierConfig& config, std::vector<double> window)
        : block(config), window(std::move(window)) {
        const size_t band = config.rescaleRange.filterRangeEnd - config.rescaleRange.filterRangeStart;
        // In this constructor body the name window means the parameter, which has already been
        // moved from; the member holds the samples.
        history.assign(BandGroups(band, size_t(config.compressRate)).features() * size_t(config.frameCount), 0.0);
    }
    // Each call pushes one hop into the history, so it must be called exactly once per classifier
    // evaluation, in order. The pointer must have window.size() readable samples behind it.
    std::vector<double> input(const double* frame) {
        const std::vector<double> features = spectral_ref::logBandFeatures(
            std::vector<double>(frame, frame + window.size()), window, block.rescaleRange.filterRangeStart,
            block.rescaleRange.filterRangeEnd, size_t(block.compressRate), double(block.lpsEps));
        history.erase(history.begin(), history.begin() + long(features.size()));
        history.insert(history.end(), features.begin(), features.end());
        return spectral_ref::normalised(history, block.normalizationParams.weight_MU,
                                        block.normalizationParams.weight_SD);
    }

private:
    ClassifierConfig block;
    std::vector<double> window;
    std::vector<double> history;
};

// The background-speaker fix: a hop's energy against the window's, tracked level,
// attenuation between the low and the high threshold and beyond.
class SpeakerFixReference {
public:
    SpeakerFixReference(const NCConfiguration::BackgroundSpeakerFix& fix, size_t durationMs,
                        const std::vector<double>& reference)
        : fix(fix),
          history(size_t(fix.runFrameCount), 1.0),
          window(size_t(fix.runFrameCount)),
          alpha(1.0 - 1.0 / (fix.utteranceLen * 2000.0 / double(durationMs))) {
        for (double v : reference) referenceEnergy += v * v;
    }
    void apply(std::vector<double>& block) {
        double energy = 0;
        for (double v : block) energy += v * v;
        history.pop_front();
        history.push_back(energy / referenceEnergy);
        double m = 0;
        for (size_t i = history.size() - window; i < history.size(); ++i) m += history[i];
        m /= double(window);
        // x grows as the recent energy falls below the tracked level. The 1 in the divisor keeps
        // it finite when the hops are pure silence.
        const double x = 10.0 * std::log10(level / (1.0 + m));
        const double low = fix.cutStartDB, high = fix.cutEndDB;
        // For thresholds 6 and 18, x = 12 gives p = -3 and scales the samples by 0.001. The slope
        // simply continues beyond the high threshold.
        const double p = x >= low ? (x - low) * -60.0 / (high - low) / 10.0 : 0.0;
        // The level is updated only while x is below the low threshold, so hops that are being
        // attenuated cannot drag the reference level down to their own.
        if (x < low) level = m * (1.0 - alpha) + level * alpha;
        if (fix.varWindMode) {
            // Far above the high threshold the averaging window shrinks by one hop a call, which
            // makes m follow a returning speaker sooner; otherwise it grows back to the full
            // history. The new length counts from the next call on.
            if (x > high) {
                if (window > size_t(fix.runMinLen)) --window;
            } else if (window < history.size()) {
                ++window;
            }
        }
        (p < 0 ? attenuated : passed) += 1;
        for (double& v : block) v *= std::pow(10.0, p);
    }
    int attenuated = 0, passed = 0;

private:
    NCConfiguration::BackgroundSpeakerFix fix;
    std::deque<double> history;
    size_t window;
    double level = 1.0;
    double alpha;
    double referenceEnergy = 0;
};

// The hop's full-spectrum gains shaped, smoothed against the previous mask and cut
// as the options say: the mask the statistics measure.
std::vector<double> shapedMask(const NCConfiguration& c, std::vector<double> mask,
                               const std::vector<double>& previousMask, double gateGain) {
    const size_t bins = mask.size();
    for (double& m : mask) {
        // The modified shape blends two curves around 0.05: small gains stay near m and large ones
        // approach m * m. At m = 0.05 both weights are one half, giving (0.0025 + 0.05) / 2 =
        // 0.02625.
        m = c.smoothRmModify ? m * m / (1 + std::exp(-3 * (m - 0.05) / 0.05)) + m / (1 + std::exp((m - 0.05) / 0.05))
                             : m * m;
    }
    if (c.highFreqSmooth) {
        for (size_t i = bins / 2; i < bins; ++i) mask[i] *= mask[i];
    }
    if (c.smoothCoef != 1.0f && !previousMask.empty()) {
        for (size_t i = 0; i < bins; ++i) mask[i] = previousMask[i] * (1 - c.smoothCoef) + mask[i] * c.smoothCoef;
    }
    if (c.enableRmThreshold) {
        for (double& m : mask) {
            // Gains under the threshold are pushed down without a jump at the threshold itself:
            // with 0.3, a gain of 0.15 becomes 0.075, while 0.3 would map to 0.3.
            if (m < c.rmThreshold) m = m * m / c.rmThreshold;
        }
    }
    if (c.energyThresholdCut.enable) {
        for (double& m : mask) m *= gateGain;
    }
    return mask;
}

// Replays the stream through the reference and compares as it goes.
void compareWithReference(const Row& row, const std::vector<float>& input, const EngineRun& run, const Tolerances& tol) {
    const Geometry& g = row.g;
    const NCConfiguration c = rowConfig(row);
    const size_t n = g.frameSize(), s = g.step(), d = g.perFrame(), bins = n / 2 + 1;
    const size_t band = bins - row.bandStart;
    const BandGroups groups(band, row.compress);
    const size_t features = groups.features();
    const RealDft dft(n);
    const std::vector<double> window = spectral_ref::vorbisWindow(n);
    const bool freezing = c.pnc.freezeHighEnThr > 0 && c.pnc.freezeLowEnThr > 0;
    const auto& mu = c.normalizationParams.weight_MU;
    const auto& sd = c.normalizationParams.weight_SD;

    // One step of leading zeros lets hop h read the input from (h - 1) * s to (h + 1) * s. A hop
    // is therefore complete as soon as (h + 1) * s input samples have arrived.
    std::vector<double> padded(s, 0.0);
    padded.insert(padded.end(), input.begin(), input.end());
    std::vector<double> out(g.delay + input.size() + 2 * n, 0.0);
    std::vector<double> history;
    std::vector<double> previousMask;
    GateReference gate(4000 / g.modelMs, c.energyThresholdCut.cutRefEn);
    RingReference ring(g.rate * 3 / s, c.rescaleRange.en, double(c.rescaleRange.ampl * c.rescaleRange.ampl));
    bool frozen = false;
    // The two classifiers share one configuration but not one window: the VAD input is windowed
    // with Hann, the CSD input with Vorbis.
    ClassifierReference vad(c.vadConfig, spectral_ref::hannWindow(n));
    ClassifierReference csdClassifier(c.csdConfig, spectral_ref::vorbisWindow(n));
    const size_t csdHalf = size_t(c.csdConfig.step);
    const std::vector<double> csdWindow = spectral_ref::vorbisWindow(2 * csdHalf);
    std::vector<double> csdBlock;  // the removed signal, overlap-added; empty before the first CSD hop
    SpeakerFixReference speakerFix(c.backgroundSpeakerFix, g.modelMs, window);
    // The counters move separately. hop advances on every step, evaluation only when the main
    // network runs, and csdEvaluation only when the CSD classifier has a full block.
    size_t hop = 0, evaluation = 0, csdEvaluation = 0;
    StatsReference stats(int32_t(g.frameMs));
    Deviation samples, inputs, vadInputs, csdInputs, voice, noise, csd;
    int statsMismatches = 0;
    std::string firstStatsMismatch;

    for (size_t f = 0; f < run.outputs.size(); ++f) {
        const MainCleaner::FrameValue value = scheduledValue(row, f);
        float peak = 0;
        for (size_t i = f * d; i < f * d + d; ++i) peak = std::max(peak, std::fabs(input[i]));
        // The decision is taken from the peak of the incoming processor frame and holds for the
        // hops that this frame completes, although such a hop also covers older samples.
        const bool skipping = c.skipFrame.skip && peak > c.skipFrame.threshold;
        // Whole hops completed by the end of this frame. For k32At10 the first four frames give 0,
        // 1, 1 and 2, so frames 0 and 2 run no hop.
        const size_t hopsAfter = (f + 1) * d / s;
        if (!value.skipStats) {
            stats.resetEnergies();
            if (hopsAfter > hop) stats.resetSums();
        }
        size_t hopsRun = 0;
        for (; hop < hopsAfter; ++hop) {
            const double* x = padded.data() + hop * s;
            const std::string at = "frame " + std::to_string(f) + " hop " + std::to_string(hop);
            if (c.vadEnabled) {
                // The VAD classifier rates every hop, from the same samples.
                seeInput(vadInputs, run.vadInputs, hop, vad.input(x), at + " VAD");
            }
            // A silent hop passes by the gate, the rescale ring, the feature history, the previous
            // mask and the main network's count, so the next voiced hop continues from the last
            // voiced one. The script is indexed by hop because the VAD classifier runs on each of
            // them.
            if (c.vadEnabled && !(kVadScript[hop % kVadScript.size()] >= 0.5f)) {
                // Silent: nothing out, the whole hop booked as noise. A frame without
                // statistics publishes nothing, but its current values take these too.
                stats.voice = 0;
                stats.noise = spectral_ref::meanSquare16(std::vector<double>(x, x + 2 * s));
                if (value.skipStats) {
                    stats.published.voice = stats.voice;
                    stats.published.noise = stats.noise;
                }
            } else {
                std::vector<double> windowed(n);
                for (size_t i = 0; i < n; ++i) windowed[i] = x[i] * window[i];
                if (c.energyThresholdCut.enable) gate.feed(windowed);
                const Spectrum spectrum = dft.forward(windowed);
                double rawEnergy = 0;
                for (size_t i = 0; i < n; ++i) rawEnergy += x[i] * x[i];
                rawEnergy /= double(n);
                if (freezing) {
                    // Two thresholds keep the state from flickering; between them the last state
                    // holds. The signal's first medium stretch therefore runs normally, while the
                    // second, which follows the quiet part, stays frozen until the loud stretch
                    // returns.
                    if (frozen && rawEnergy >= c.pnc.freezeHighEnThr) frozen = false;
                    else if (!frozen && rawEnergy <= c.pnc.freezeLowEnThr) frozen = true;
                }
                std::vector<double> gains(bins, 0.0);  // a frozen hop's gains are all zero
                // A frozen hop leaves the ring, the feature history and the network count
                // untouched. Its zero gains still go through shapedMask, so with smoothing on the
                // output fades from the previous mask instead of stopping at once.
                if (!(freezing && frozen)) {
                    double k = 1.0;
                    if (c.rescaleRange.rescale) {
                        const double e = ring.feed(rawEnergy);
                        if (e > 1e-6) k = c.rescaleRange.ampl / std::sqrt(e);
                    }
                    std::vector<double> power(band);
                    // k scales amplitudes, so the power takes its square.
                    for (size_t b = 0; b < band; ++b) power[b] = std::norm(spectrum[row.bandStart + b]) * k * k;
                    std::vector<double> feats = groups.reduce(power);
                    for (double& v : feats) v = std::log(v + double(c.lpsEps));
                    if (history.empty()) {
                        // The hops before the first are filled with the feature that zero power
                        // would give, log(0 + eps), unlike the classifiers, whose history starts
                        // at zero.
                        history.assign(features * size_t(c.frameCount - 1), std::log(double(c.lpsEps)));
                    } else {
                        history.erase(history.begin(), history.begin() + long(features));
                    }
                    history.insert(history.end(), feats.begin(), feats.end());
                    std::vector<double> bandGains(features, 1.0);  // a skipped hop passes
                    // The features have already joined the history at this point, so a skipped hop
                    // still shows in later network inputs although it does not use up an
                    // evaluation.
                    if (!skipping) {
                        seeInput(inputs, run.ncInputs, evaluation, spectral_ref::normalised(history, mu, sd), at);
                        for (size_t j = 0; j < features; ++j) bandGains[j] = scriptedGain(evaluation, j);
                        ++evaluation;
                    }
                    const std::vector<double> spread = groups.enlarge(bandGains);
                    // Bins below bandStart keep gain 0 and are removed, even on a skipped hop.
                    for (size_t b = 0; b < band; ++b) gains[row.bandStart + b] = spread[b];
                }
                std::vector<double> mask = shapedMask(c, gains, previousMask, gate.gain);
                auto masked = [&](const std::vector<double>& m) {
                    Spectrum y(bins);
                    for (size_t i = 0; i < bins; ++i) y[i] = spectrum[i] * m[i];
                    return dft.inverse(y);
                };
                const std::vector<double> unmasked = dft.inverse(spectrum);
                if (!value.skipStats) {
                    // The noise is what the mask takes away: X (1 - mask) = X - X mask.
                    const std::vector<double> voiceSignal = masked(mask);
                    std::vector<double> noiseSignal(n);
                    for (size_t i = 0; i < n; ++i) noiseSignal[i] = unmasked[i] - voiceSignal[i];
                    // Both energies are taken before the suppression level is mixed in and before
                    // the second windowing, so they describe the mask and not what is heard.
                    stats.voice = spectral_ref::meanSquare16(voiceSignal);
                    stats.noise = spectral_ref::meanSquare16(noiseSignal);
                }
                const double level = value.suppressionLevel;
                if (level < 99.99999237) {
                    // The level blends the mask with a gain of 1: at 40, a mask value of 0 becomes
                    // 0.6 and a value of 0.5 becomes 0.8.
                    for (double& m : mask) m = m * level / 100 + (100 - level) / 100;
                }
                // Stored after the blend, so the next hop is smoothed against the mask including
                // the suppression level. A bypassed hop stores its mask as well, which keeps the
                // smoothing continuous once bypass ends.
                previousMask = mask;
                std::vector<double> block = value.bypass ? unmasked : masked(mask);
                if (value.backgroundSpeakerFixEnabled) speakerFix.apply(block);
                const double volume = c.volumeUp.apply ? 1 + c.volumeUp.perc / 100.0 : 1.0;
                for (size_t i = 0; i < n; ++i) block[i] *= volume * window[i];
                if (c.csdEnabled && !value.skipStats) {
                    // What the mask removes, (1 - gain)^csdRmPower on the band (the rows
                    // with CSD neither skip nor freeze), windowed and overlap-added half
                    // a block on; the classifier reads two completed halves. The first
                    // CSD hop only fills the block.
                    Spectrum removed(bins);
                    for (size_t b = row.bandStart; b < bins; ++b) {
                        // Uses the network's gains as spread over the bins, not the shaped and
                        // smoothed mask.
                        removed[b] = spectrum[b] * std::pow(1.0 - gains[b], double(c.csdRmPower));
                    }
                    std::vector<double> w = dft.inverse(removed);
                    for (size_t i = 0; i < w.size(); ++i) w[i] *= csdWindow[i];
                    if (csdBlock.empty()) {
                        csdBlock = w;
                    } else {
                        // Adding the new first half completes the block's second half, and only
                        // then may the classifier read it. Afterwards the older half is dropped
                        // and the new second half waits for the next hop.
                        for (size_t i = 0; i < csdHalf; ++i) csdBlock[csdHalf + i] += w[i];
                        seeInput(csdInputs, run.csdInputs, csdEvaluation, csdClassifier.input(csdBlock.data()),
                                 at + " CSD");
                        stats.csd = kCsdScript[csdEvaluation++ % kCsdScript.size()];
                        csdBlock.erase(csdBlock.begin(), csdBlock.begin() + long(csdHalf));
                        csdBlock.insert(csdBlock.end(), w.begin() + long(csdHalf), w.end());
                    }
                }
                if (c.clipFix.apply) {
                    const double largest = *std::max_element(block.begin(), block.end());
                    // The whole block is scaled, not just its peak, which keeps the waveform's
                    // shape: with a point of 7000, a maximum of 8000 scales every sample by 0.875.
                    if (largest > c.clipFix.point) {
                        for (double& v : block) v *= c.clipFix.point / largest;
                    }
                }
                // Hop 0 lands at delay - s, so the delay must be at least one step or the index
                // would fall before the start of the buffer.
                for (size_t i = 0; i < n; ++i) out[g.delay + hop * s - s + i] += block[i];
            }
            if (!value.skipStats) {
                stats.addHop();
                ++hopsRun;
            }
        }
        if (!value.skipStats) {
            if (!c.csdEnabled) {
                stats.csd = -1.0;
            } else {
                // The mean replaces the sum, so a following frame without a hop reuses it
                // unchanged. With 20 ms frames, frame 0 averages the filling hop's 0 with the
                // first script value 0.1 and gets 0.05.
                if (hopsRun > 1) stats.sumCsd /= double(hopsRun);
                stats.csd = stats.sumCsd;
            }
            stats.close(value.publishStats);
        }
        const std::string at = "frame " + std::to_string(f);
        // These samples can be compared now because no later hop adds to them; the delay
        // guarantees that. For k32At20, three hops are done after frame 2, and the next one writes
        // from 448 + 3 * 256 - 256 = 960, exactly where frame 3 starts.
        for (size_t i = 0; i < d; ++i) samples.see(run.outputs[f][i], out[f * d + i], at + " sample " + std::to_string(i));
        const FrameStats& want = stats.published;
        const FrameStats& got = run.stats[f];
        voice.see(got.voice, want.voice, at);
        noise.see(got.noise, want.noise, at);
        csd.see(got.csd, want.csd, at);
        // The counter sits behind the comparison, so it rises only for a differing frame, and the
        // text is written for the first one alone.
        if ((got.talk != want.talk || got.intensity != want.intensity || got.csdTime != want.csdTime) &&
            statsMismatches++ == 0) {
            firstStatsMismatch = at + ": talk " + std::to_string(got.talk) + " vs " + std::to_string(want.talk) +
                                 ", loudest noise " + std::to_string(got.intensity[3]) + " vs " +
                                 std::to_string(want.intensity[3]) + ", CSD above 0.5 " +
                                 std::to_string(got.csdTime[0]) + " vs " + std::to_string(want.csdTime[0]);
        }
    }
    // The input comparison notices a missing evaluation; the equal counts also catch surplus ones.
    EXPECT_EQ(evaluation, run.ncInputs.size()) << "network evaluations";
    EXPECT_EQ(c.vadEnabled ? hop : 0, run.vadInputs.size()) << "VAD evaluations";
    EXPECT_EQ(csdEvaluation, run.csdInputs.size()) << "CSD evaluations";
    if (c.csdEnabled) {
        // Without at least one evaluation the CSD input comparison would pass with nothing
        // compared.
        EXPECT_GT(csdEvaluation, 0u);
    }
    EXPECT_LE(samples.worst, tol.sample) << samples.where;
    EXPECT_LE(inputs.worst, tol.feature) << inputs.where;
    EXPECT_LE(vadInputs.worst, tol.feature) << vadInputs.where;
    EXPECT_LE(csdInputs.worst, tol.feature) << csdInputs.where;
    EXPECT_LE(voice.worst, tol.level) << voice.where;
    EXPECT_LE(noise.worst, tol.level) << noise.where;
    EXPECT_LE(csd.worst, 1e-6) << csd.where;
    EXPECT_EQ(statsMismatches, 0) << firstStatsMismatch;
    // The totals must have moved for their comparison to mean something, and the
    // speaker fix must both have attenuated hops and let hops pass.
    EXPECT_GT(stats.published.talk, 0);
    if (row.speakerFix) {
        EXPECT_GT(speakerFix.attenuated, 0);
        EXPECT_GT(speakerFix.passed, 0);
    }
    std::printf("[ %s ] worst sample %.3g, input %.3g, VAD input %.3g, CSD input %.3g, voice %.3g, noise %.3g; "
                "talk %d ms; speaker fix attenuated %d hops, passed %d\n",
                row.name.c_str(), samples.worst, inputs.worst, vadInputs.worst, csdInputs.worst, voice.worst,
                noise.worst, stats.published.talk, speakerFix.attenuated, speakerFix.passed);
}

TEST(MainCleanerReference, MatchesTheFormulasSampleForSample) {
    // The reference's CSD branch relies on hops that neither skip nor freeze, so a row with csd
    // must leave allOptions off.
    const Row rows[] = {
        {"20 ms model, 10 ms frames", k20At10},
        {"20 ms model, 20 ms frames (two hops a frame)", k20At20},
        {"32 ms model, 10 ms frames (hops straddle frames)", k32At10},
        {"32 ms model, 20 ms frames", k32At20},
        {"band from bin 1, compression 2", k20At20, 1, 2},
        {"band from bin 1, compression 2, 32 ms model", k32At10, 1, 2},
        {"every mask option", k20At20, 1, 2, true, true},
        {"every mask option, 32 ms model", k32At10, 0, 0, true, true},
        {"VAD silent hops", k32At20, 0, 0, false, false, true},
        {"VAD, band from bin 1, compression 2, frames vary", k20At10, 1, 2, false, true, true},
        {"CSD over several hops", k20At20, 0, 0, false, true, false, true},
        {"CSD, band from bin 1, compression 2, hops straddle frames", k32At10, 1, 2, false, true, false, true},
        {"background-speaker fix", k20At10, 0, 0, false, false, false, false, true},
        {"background-speaker fix, every mask option", k32At20, 1, 2, true, true, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Three seconds make 300 frames of 10 ms or 150 of 20 ms, enough to pass through each
        // level stretch of the signal and several 20-frame statistics windows.
        const std::vector<float> input = testSignal(row.g.rate, row.g.rate * 3, row.g.perFrame());
        const EngineRun run = runEngine(row, input);
        compareWithReference(row, input, run, Tolerances{});
    }
}

}  // namespace
}  // namespace cleaner_test
