/*
 * Drives the processor with an in-memory network whose outputs each test writes itself, so
 * framing, overlap, statistics, recurrent state and error texts can be checked without a model
 * file. A rig packs a model shape into container bytes, creates a network with matching ports and
 * hands it to the processor through an injected loader. From then on each processed frame may
 * evaluate the network, which runs the test's script on the shared port memory. The baseline
 * script makes the processing an identity with a delay, so expected samples follow from earlier
 * input. Load checks run during construction, before the script has had a chance to alter a port.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "DfModelContainer.h"
#include "DfTestSupport.h"
#include "audio/StatisticsTransform.h"
#include "audio/frame_processors/nc/deep-filter-net/DfProcessor.h"
#include "common/QimException.h"

using namespace TOLVA::Audio;
using namespace TOLVA::Audio::NoiseCancellation;
using TOLVA::COMMON::QimException;
using TOLVA::COMMON::QimFrameProcessingException;
using TOLVA::COMMON::QimInvalidConfigurationException;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::COMMON::QimModelLoadingException;
using TOLVA::INFER::ExecutableNetworkConfiguration;
using TOLVA::INFER::IExecutableNetwork;
using TOLVA::INFER::Tensor;
using TOLVA::INFER::TensorInfo;
using TOLVA::INFER::TensorLayout;
using TOLVA::INFER::TensorPrecision;
using dfnet_test::assertionOf;
using dfnet_test::ModelShape;
using dfnet_test::messageOf;

namespace {

// A deep-filter network whose evaluation a test scripts. Ports own their storage;
// the element counts are given per port.
class ScriptedNetwork : public IExecutableNetwork {
public:
    using Script = std::function<void(ScriptedNetwork&)>;

    // The port memory is zero-filled and the tensors hold raw pointers into it. A script may
    // change values, or overwrite a tensor's dimensions or pointer, but resizing a storage vector
    // would leave the tensor pointing at released memory.
    ScriptedNetwork(const std::vector<size_t>& inputCounts, const std::vector<size_t>& outputCounts, Script script)
        : script(std::move(script)) {
        addPorts(inputCounts, "in", inputStorage, inputs);
        addPorts(outputCounts, "out", outputStorage, outputs);
    }

    std::vector<Tensor>& getInputs() override { return inputs; }
    std::vector<Tensor>& getOutputs() override { return outputs; }
    void reshapeTensor(const Tensor&, const std::vector<long>&) override {}
    void evaluate() override {
        // Counted before the script runs, so a script sees 1 during the first evaluation. The
        // recurrent test derives its output values from that.
        ++evaluations;
        if (script) script(*this);
    }
    // Throwing turns any call into a test failure: recurrent state has to be cleared through the
    // input tensors, not through the network.
    void reset() override { throw std::logic_error("reset must not be called"); }

    float* in(size_t i) { return static_cast<float*>(inputs[i].data); }
    float* out(size_t i) { return static_cast<float*>(outputs[i].data); }
    // Counts the allocated floats, not the product of the tensor's dimensions. The two differ once
    // a script has rewritten the dimensions, and filling by this count stays inside the memory.
    size_t outCount(size_t i) const { return outputStorage[i].size(); }

    std::vector<Tensor> inputs;
    std::vector<Tensor> outputs;
    std::vector<std::vector<float>> inputStorage;
    std::vector<std::vector<float>> outputStorage;
    int evaluations = 0;

private:
    static void addPorts(const std::vector<size_t>& counts, const std::string& prefix,
                         std::vector<std::vector<float>>& storage, std::vector<Tensor>& ports) {
        storage.reserve(counts.size());
        for (size_t i = 0; i < counts.size(); ++i) {
            storage.emplace_back(counts[i], 0.0f);
            ports.push_back(Tensor{storage.back().data(),
                                   TensorInfo{prefix + std::to_string(i), {1, static_cast<long>(counts[i])},
                                              TensorPrecision::Float32, TensorLayout::NC}});
        }
    }

    Script script;
};

std::vector<uint8_t> container(const ModelShape& s) { return dfnet_test::dfModelContainer(s); }

// Mask 1 on every bin and a filter that passes the current frame: the engine then
// reconstructs its input, one frame late.
void passThrough(ScriptedNetwork& n, const ModelShape& s) {
    std::fill_n(n.out(0), n.outCount(0), 1.0f);
    std::fill_n(n.out(1), n.outCount(1), 0.0f);
    // Coefficients are laid out by tap, then frequency, then real and imaginary part. Setting the
    // real part of the last tap to 1 and leaving the rest at 0 selects the current frame; with a
    // factor 2 in the index, the odd positions are the imaginary parts and stay 0.
    for (size_t j = 0; j < s.numFreqs; ++j) n.out(1)[2 * ((s.dfOrder - 1) * s.numFreqs + j)] = 1.0f;
}

// Keeps together what a processor under test depends on. Members are destroyed in reverse order,
// so the processor goes before the network and the container bytes it was built from. The loader
// captures the rig's address, which means a rig must not be moved or copied while a build is
// running.
struct Rig {
    ModelShape shape;
    std::vector<uint8_t> bytes;
    std::shared_ptr<ScriptedNetwork> network;
    std::shared_ptr<ExecutableNetworkConfiguration> loadedConfiguration;
    std::unique_ptr<DfProcessor> processor;

    // The network gets the shape's port counts plus the recurrent ones given.
    Rig(ModelShape s, SamplingRate rate = SamplingRate::Hz48000, std::vector<size_t> recurrent = {},
        ScriptedNetwork::Script script = {})
        : shape(s), bytes(container(s)) {
        // For the default shape this gives inputs of 481 and 16 elements and outputs of 481 and
        // 48. Recurrent sizes are appended to both lists in the same order, since input i and
        // output i form a pair from index 2 on.
        std::vector<size_t> ins{s.bins(), 2 * s.ndDf};
        std::vector<size_t> outs{s.bins(), 2 * s.dfOrder * s.numFreqs};
        ins.insert(ins.end(), recurrent.begin(), recurrent.end());
        outs.insert(outs.end(), recurrent.begin(), recurrent.end());
        // The shape is captured by value because the script outlives this constructor's parameter.
        if (!script) script = [s](ScriptedNetwork& n) { passThrough(n, s); };
        network = std::make_shared<ScriptedNetwork>(ins, outs, script);
        processor = build(rate, network);
    }

    // Creates a further processor from the rig's current bytes, so a test can swap the bytes or
    // pass another network first. A negative output rate stands for the stream's own rate. The
    // loader records the configuration it was given, which lets a test see what the container
    // reader extracted.
    std::unique_ptr<DfProcessor> build(SamplingRate rate, std::shared_ptr<IExecutableNetwork> net,
                                       int outputRate = -1, FrameDuration duration = FrameDuration::Ms10) {
        Configuration config{outputRate < 0 ? static_cast<int32_t>(rate) : outputRate, L"", bytes.data(), bytes.size()};
        return std::make_unique<DfProcessor>(StreamDescriptor{duration, rate}, config,
                                             [this, net](const std::shared_ptr<ExecutableNetworkConfiguration>& c) {
                                                 loadedConfiguration = c;
                                                 return net;
                                             });
    }
};

// Level 100 is full suppression and 0 leaves the signal as it came in. The first argument is a
// skip flag, so false asks for statistics on that frame.
PerFrameConfiguration frameValue(bool skipStats, bool bypass = false, float level = 100.0f) {
    PerFrameConfiguration v;
    v.skipStats = skipStats;
    v.bypass = bypass;
    v.suppressionLevel = level;
    v.publishStats = true;
    return v;
}

// The offset is the absolute index of the first sample. Passing 480 * f for frame f makes
// successive 480-sample frames pieces of one continuous 440 Hz sine.
std::vector<float> tone(size_t n, size_t offset, double rate, double amplitude) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(offset + i) / rate));
    }
    return v;
}

// Samples are on the 16-bit scale and are divided by 32768 before squaring, so a constant 16384
// gives 0.25. An empty vector would divide by zero; callers pass whole frames.
double meanSquare(const std::vector<float>& v) {
    double s = 0.0;
    for (float x : v) s += (static_cast<double>(x) / 32768.0) * (static_cast<double>(x) / 32768.0);
    return s / static_cast<double>(v.size());
}

}  // namespace

TEST(DfProcessor, DerivesTheWorkingParametersFromTheDocument) {
    ModelShape s;
    // A 512-sample frame would yield 257 bins. The expected 960 working samples come from 20 ms at
    // 48 kHz instead, and the step of 480 is half of that.
    s.frameLength = 512;  // replaced by the working frame length
    Rig rig(s);
    const DfProcessor& p = *rig.processor;
    EXPECT_EQ(p.getInputSamples(), 480u);
    EXPECT_EQ(p.getWorkingSamples(), 960u);
    EXPECT_EQ(p.getWorkingSamplesPerInput(), 480u);
    EXPECT_EQ(p.getStep(), 480u);
    EXPECT_EQ(p.getDelay(), 480u);
    EXPECT_FALSE(p.hasResamplers());
    EXPECT_EQ(p.getInputBuffer().size(), 480u);
    EXPECT_EQ(p.getOutputBuffer().size(), 480u);
    EXPECT_EQ(p.getEnergyCalcOutputBuffer().size(), 480u);
    EXPECT_EQ(p.getInputBuffer().capacity(), 4801u);
    ASSERT_TRUE(rig.loadedConfiguration);
    EXPECT_EQ(rig.loadedConfiguration->fileUid, "net");

    std::vector<float> frame = tone(480, 0, 48000, 1000);
    PerFrameConfiguration v = frameValue(true);
    rig.processor->process(frame, v);
    // One hop per 10 ms frame, with the 481 log features of a 960-sample frame.
    EXPECT_EQ(rig.network->evaluations, 1);
    // Index 480 is the last of the 481 log features. A nonzero value there shows that the
    // transform covered the whole 960-sample frame.
    EXPECT_NE(rig.network->inputStorage[0][480], 0.0f);
}

TEST(DfProcessor, ReconstructsItsInputOneFrameLateThroughAPassingNetwork) {
    // The same reconstruction with the network's result, with the unmasked spectrum
    // (bypass), and at a partial suppression level, which blends two equal spectra.
    for (const auto& value : {frameValue(true), frameValue(false), frameValue(true, true), frameValue(false, false, 40.0f)}) {
        // Each setting gets a new rig, so its first output frame is silence and the evaluation
        // count starts at zero. The count of 8 at the end also holds for the bypass setting: the
        // network is evaluated there as well.
        Rig rig{ModelShape{}};
        std::vector<float> previous(480, 0.0f);
        for (size_t f = 0; f < 8; ++f) {
            std::vector<float> frame = tone(480, 480 * f, 48000, 8000);
            // Clamped on entry.
            frame[17] = 50000.0f;
            PerFrameConfiguration v = value;
            const std::vector<float> out = rig.processor->process(frame, v);
            ASSERT_EQ(out.size(), 480u);
            for (size_t i = 0; i < 480; ++i) {
                // The stored previous frame still contains 50000 at index 17, while the processor
                // limits it to 32767. In frame 0 no input has come through yet, so the plain zero
                // applies.
                const float expected = i == 17 && f > 0 ? 32767.0f : previous[i];
                ASSERT_NEAR(out[i], expected, 0.5f) << "frame " << f << " sample " << i << " bypass " << value.bypass;
            }
            previous = frame;
        }
        EXPECT_EQ(rig.network->evaluations, 8);
    }
}

TEST(DfProcessor, MeasuresVoiceAndNoiseFromTheFullSuppressionSynthesis) {
    Rig rig{ModelShape{}};
    std::vector<float> previous(480, 0.0f);
    for (size_t f = 0; f < 4; ++f) {
        // The amplitude grows from 3000 to 12000 in steps of 3000. Each frame therefore has its
        // own energy, and a statistic taken from the wrong frame would miss the expected value.
        std::vector<float> frame = tone(480, 480 * f, 48000, 3000.0 * static_cast<double>(f + 1));
        // The output path at level 0 is the input; the statistics stay at full suppression.
        PerFrameConfiguration v = frameValue(false, false, 0.0f);
        rig.processor->process(frame, v);
        const NvStats::Stats stats = rig.processor->getStats();
        // The voice level is compared with the energy of the frame before, because the synthesis
        // behind the statistics has the same one-frame delay as the output. With every mask gain
        // at 1 nothing is removed, so the noise level must stay close to 0.
        const double expectedVoice = Manipulators::energyTransformToStat(meanSquare(previous), 15, 0.5f);
        EXPECT_NEAR(stats.voiceLevel, expectedVoice, 1e-3) << "frame " << f;
        EXPECT_LT(stats.noiseLevel, 1e-3) << "frame " << f;
        EXPECT_EQ(stats.csdProbability, -1.0);
        previous = frame;
    }
    EXPECT_EQ(rig.processor->getEnergyCalcOutputBuffer().size(), 480u);
}

TEST(DfProcessor, FramesWithoutStatisticsLeaveTheStatisticsAlone) {
    Rig rig{ModelShape{}};
    for (size_t f = 0; f < 5; ++f) {
        std::vector<float> frame = tone(480, 480 * f, 48000, 9000);
        PerFrameConfiguration v = frameValue(true);
        rig.processor->process(frame, v);
    }
    EXPECT_EQ(rig.processor->getEnergyCalcOutputBuffer().size(), 480u);
    // These are the values before any measurement. The probability reads 0 here, whereas a frame
    // with statistics sets it to -1, so the two states can be told apart.
    const NvStats::Stats stats = rig.processor->getStats();
    EXPECT_EQ(stats.voiceLevel, 0.0);
    EXPECT_EQ(stats.noiseLevel, 0.0);
    EXPECT_EQ(stats.csdProbability, 0.0);
    EXPECT_EQ(stats.talkTimeMs, 0);
}

TEST(DfProcessor, CarriesRecurrentOutputsIntoTheInputsOfTheNextEvaluation) {
    ModelShape s;
    // Declared ahead of the rig because the script writes to it by reference.
    std::vector<std::vector<float>> seen;
    Rig rig(s, SamplingRate::Hz48000, {3, 2}, [&](ScriptedNetwork& n) {
        passThrough(n, s);
        seen.push_back({n.in(2)[0], n.in(2)[1], n.in(2)[2], n.in(3)[0], n.in(3)[1]});
        // Evaluation 1 writes 10, 11, 12 and -1, -1, which evaluation 2 must find in its inputs;
        // evaluation 2 writes 20, 21, 22 and -2, -2 for evaluation 3. The two ports use different
        // values, so a mix-up between them would show.
        const float k = static_cast<float>(n.evaluations);
        for (size_t i = 0; i < 3; ++i) n.out(2)[i] = k * 10.0f + static_cast<float>(i);
        for (size_t i = 0; i < 2; ++i) n.out(3)[i] = -k;
    });
    // Assigning the same number of elements keeps the allocation, so the tensor's pointer stays
    // valid. The value is planted after construction, hence the zeros in the first row of results
    // prove that the state is cleared again before the first evaluation.
    rig.network->inputStorage[2].assign(3, 7.0f);  // not what the first evaluation sees
    for (size_t f = 0; f < 3; ++f) {
        std::vector<float> frame = tone(480, 480 * f, 48000, 1000);
        PerFrameConfiguration v = frameValue(true);
        rig.processor->process(frame, v);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (std::vector<float>{0, 0, 0, 0, 0}));
    EXPECT_EQ(seen[1], (std::vector<float>{10, 11, 12, -1, -1}));
    EXPECT_EQ(seen[2], (std::vector<float>{20, 21, 22, -2, -2}));
}

// A recurrent output fixed at another size is refused at load; one that the network
// resizes while it evaluates is a broken invariant on the second hop.
TEST(DfProcessor, ARecurrentOutputOfAnotherSizeIsABrokenInvariantOnTheSecondHop) {
    ModelShape s;
    std::vector<size_t> ins{s.bins(), 2 * s.ndDf, 4};
    std::vector<size_t> outs{s.bins(), 2 * s.dfOrder * s.numFreqs, 4};
    Rig rig(s);
    auto network = std::make_shared<ScriptedNetwork>(ins, outs, [s](ScriptedNetwork& n) {
        passThrough(n, s);
        // Only the declared size grows to 5; the memory still holds 4 floats. The size comparison
        // must come before the copy, or the copy would run past the end.
        n.outputs[2].info.dims = {1, 5};
    });
    auto processor = rig.build(SamplingRate::Hz48000, network);
    std::vector<float> frame(480, 100.0f);
    PerFrameConfiguration v = frameValue(true);
    // The first hop succeeds because the sizes agreed when it began and nothing has to be carried
    // over yet. The mismatch it leaves behind is met when the second hop takes the recurrent
    // output as its input.
    processor->process(frame, v);
    const auto info = assertionOf([&] { processor->process(frame, v); });
    EXPECT_EQ(info.message, "DfProcessor::infer(): input tensor size must be equal to output tensor size");
    EXPECT_EQ(info.file, "tolva_nc_df_processor");
    // The file, line and function are compared as text that is part of the expected assertion
    // report.
    EXPECT_EQ(info.line, "311");
    EXPECT_EQ(info.function, "infer");
}

TEST(DfProcessor, ConvertsAStreamAtAnotherRateToTheWorkingRateAndBack) {
    // A 10 ms frame is 160 samples at 16 kHz and 480 at the working rate, so one input frame still
    // feeds exactly one hop, and 20 frames give 20 evaluations.
    Rig rig(ModelShape{}, SamplingRate::Hz16000);
    EXPECT_TRUE(rig.processor->hasResamplers());
    EXPECT_EQ(rig.processor->getInputSamples(), 160u);
    EXPECT_EQ(rig.processor->getWorkingSamplesPerInput(), 480u);
    double inEnergy = 0.0;
    double outEnergy = 0.0;
    for (size_t f = 0; f < 20; ++f) {
        std::vector<float> frame = tone(160, 160 * f, 16000, 8000);
        PerFrameConfiguration v = frameValue(false);
        const auto out = rig.processor->process(frame, v);
        ASSERT_EQ(out.size(), 160u);
        // The first ten frames are left out so that the start-up silence and the filters' settling
        // do not pull the ratio down. Energies are compared instead of samples, since resampling
        // adds a delay that need not be a whole frame.
        if (f >= 10) {
            inEnergy += meanSquare(frame);
            outEnergy += meanSquare(out);
        }
    }
    EXPECT_EQ(rig.network->evaluations, 20);
    // A steady tone passes with its level, delayed.
    EXPECT_NEAR(outEnergy / inEnergy, 1.0, 0.05);
}

// With a 30 ms working frame a 10 ms frame runs no hop or one, so frames without
// statistics move the output buffer by amounts the statistics buffer does not follow.
TEST(DfProcessor, StatisticsStayInStepWithTheOutputWhenFramesSkipThemIrregularly) {
    ModelShape s;
    s.workingDurationMs = 30;
    s.step = 720;
    s.frameLength = 1440;
    Rig rig(s);
    // The working frame is 1440 samples, the hop 720 and the input frame 480. Input and hop
    // positions share a grid of 240 samples, their greatest common divisor, and 1440 - 240 = 1200
    // is the delay that keeps every output frame complete.
    EXPECT_EQ(rig.processor->getDelay(), 1200u);
    // Three input frames make two hops (1440 = 2 x 720), so the hop rhythm repeats every 3 frames.
    // The pattern has 14 entries and 14 mod 3 is 2, so the three rounds start at different points
    // of that rhythm and pair the skips with different hop counts.
    const bool pattern[] = {false, true, false, false, true, true, false, true, false, true, true, true, false, false};
    for (size_t round = 0; round < 3; ++round) {
        for (size_t f = 0; f < std::size(pattern); ++f) {
            std::vector<float> frame = tone(480, 480 * (f + round * 20), 48000, 5000);
            PerFrameConfiguration v = frameValue(pattern[f]);
            ASSERT_NO_THROW(rig.processor->process(frame, v)) << "frame " << f;
            // The two buffers may drift apart while statistics are skipped. They have to agree
            // again once a frame asks for them, because voice and noise are measured on samples of
            // the same moment.
            if (!pattern[f]) {
                EXPECT_EQ(rig.processor->getEnergyCalcOutputBuffer().size(), rig.processor->getOutputBuffer().size());
            }
        }
    }
}

// Each row breaks one property and expects the exact message. Contradictions in the model document
// give an invalid-configuration error, while ports that do not fit the document give a
// model-loading error. Some rows satisfy the other rules on purpose: step 0 with 0 ms meets 0 = 2
// x 0 and is still refused, and 2000 ms with step 48000 meets 96000 = 2 x 48000, so the length cap
// alone rejects it.
TEST(DfProcessor, RejectsConfigurationsAndNetworksItCannotRun) {
    const std::string load = "DfProcessor::initInferEngine(): ";
    struct Case {
        const char* name;
        std::function<void(ModelShape&)> shape;
        std::vector<size_t> ins, outs;  // empty: the shape's own ports
        std::function<void(ScriptedNetwork&)> spoil;
        std::string message;
        bool modelLoading;
        FrameDuration stream = FrameDuration::Ms10;
    };
    const std::string params = "DfProcessor::readAndInitParams(): ";
    // The completing delays in the messages equal the frame length minus the greatest common
    // divisor of input frame and hop: 480 - 240 = 240 for 10 ms, 768 - 96 = 672 for 16 ms, and
    // 1536 - 48 = 1488 for 32 ms on 720-sample input frames. In the wrapping row, 20 ms times 2^62
    // + 48000 loses the large term in 64 bits and leaves 960 samples, which looks valid, so the
    // rate itself must be checked first.
    const std::vector<Case> cases = {
        {"step not half the frame", [](ModelShape& s) { s.step = 400; }, {}, {}, {},
         "DfProcessor::readAndInitParams(): workingFrameDuration x workingSampleRate / 1000 must be equal to 2 x step "
         "(step 400, workingSamples 960)", false},
        {"step zero", [](ModelShape& s) { s.step = 0; s.workingDurationMs = 0; }, {}, {}, {},
         "DfProcessor::readAndInitParams(): workingFrameDuration x workingSampleRate / 1000 must be equal to 2 x step "
         "(step 0, workingSamples 0)", false},
        {"no delay for the working frame", [](ModelShape& s) { s.workingDurationMs = 10; s.step = 240; }, {}, {}, {},
         params + "a 10 ms model frame on 10 ms stream frames has a delay of 0 samples, fewer than the 240 that "
                  "complete its output.", false},
        {"a frame length outside the delay table", [](ModelShape& s) { s.workingDurationMs = 16; s.step = 384; }, {}, {},
         {}, params + "a 16 ms model frame on 10 ms stream frames has a delay of 0 samples, fewer than the 672 that "
                      "complete its output.", false},
        {"a delay that leaves some frames incomplete", [](ModelShape& s) { s.workingDurationMs = 32; s.step = 768; }, {},
         {}, {}, params + "a 32 ms model frame on 15 ms stream frames has a delay of 1344 samples, fewer than the 1488 "
                          "that complete its output.", false, FrameDuration::Ms15},
        {"an odd frame length", [](ModelShape& s) { s.workingRate = 44100; s.workingDurationMs = 30; s.step = 661; },
         {662, 16}, {662, 48}, {},
         "Invalid deep-filter model: a 30 ms frame at 44100 Hz is 1323 samples, an odd length whose hops cannot overlap "
         "by half.", false},
        {"no complex features", [](ModelShape& s) { s.ndDf = 0; }, {481, 0}, {481, 48}, {},
         "Invalid deep-filter model: ndDf 0 gives the network no complex features.", false},
        // Rows from here to the frame cap bring ports of their own: the shape's would be
        // sized from the broken values.
        {"an unsupported working rate", [](ModelShape& s) { s.workingRate = 4800000000000; }, {481, 16}, {481, 48}, {},
         "Invalid deep-filter model: workingSampleRate 4800000000000 Hz is outside the working rates of 8000 to 96000 "
         "Hz.", false},
        {"a working rate that wraps the frame length",
         [](ModelShape& s) { s.workingRate = (size_t{1} << 62) + 48000; }, {481, 16}, {481, 48}, {},
         "Invalid deep-filter model: workingSampleRate 4611686018427435904 Hz is outside the working rates of 8000 to "
         "96000 Hz.", false},
        {"a frame duration beyond the frame cap", [](ModelShape& s) { s.workingDurationMs = 1000000; }, {481, 16}, {481, 48}, {},
         params + "a workingFrameDuration of 1000000 ms is longer than 65536 samples", false},
        {"a frame length beyond the frame cap", [](ModelShape& s) { s.workingDurationMs = 2000; s.step = 48000; },
         {481, 16}, {481, 48}, {}, params + "workingSamples 96000 is longer than 65536", false},
        {"a short mask output", {}, {481, 16}, {480, 48}, {},
         load + "output 0 (\"out0\") holds 480 elements, not the 481 mask gains", true},
        {"an odd coefficient output", {}, {481, 16}, {481, 47}, {},
         load + "output 1 (\"out1\") holds 47 elements, not the 48 filter coefficients of 2 x dfOrder x numFreqs", true},
        {"a recurrent output of another size", {}, {481, 16, 4}, {481, 48, 5}, {},
         load + "output 2 (\"out2\") holds 5 elements, not the 4 of input 2", true},
        {"one input", {}, {481}, {481, 48}, {},
         load + "the network needs at least two inputs and two outputs, it has 1 and 2", true},
        {"fewer outputs than inputs", {}, {481, 16, 4}, {481, 48}, {},
         load + "the network needs an output for every input, it has 3 inputs and 2 outputs", true},
        {"small log input", {}, {480, 16}, {481, 48}, {},
         load + "input 0 (\"in0\") holds 480 elements, fewer than the 481 log features", true},
        {"small complex input", {}, {481, 15}, {481, 48}, {},
         load + "input 1 (\"in1\") holds 15 elements, fewer than the 16 complex features", true},
        {"half-precision input", {}, {}, {}, [](ScriptedNetwork& n) { n.inputs[1].info.precision = TensorPrecision::Float16; },
         load + "input 1 (\"in1\") must be a float32 tensor with fixed dimensions", true},
        {"open input", {}, {}, {}, [](ScriptedNetwork& n) { n.inputs[0].info.dims = {-1, 481}; n.inputs[0].data = nullptr; },
         load + "input 0 (\"in0\") must be a float32 tensor with fixed dimensions", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelShape s;
        if (c.shape) c.shape(s);
        // The rig is first built from a valid shape, as its constructor creates a processor and
        // would throw on a broken one. Replacing its bytes afterwards makes the next build read
        // the broken container.
        Rig base(ModelShape{});
        base.bytes = container(s);
        const auto ins = c.ins.empty() ? std::vector<size_t>{s.bins(), 2 * s.ndDf} : c.ins;
        const auto outs = c.outs.empty() ? std::vector<size_t>{s.bins(), 2 * s.dfOrder * s.numFreqs} : c.outs;
        // An empty script suffices because construction is expected to fail before an evaluation.
        // Spoiling comes after the ports exist, as it edits the precision, dimensions or pointer
        // of a finished tensor.
        auto network = std::make_shared<ScriptedNetwork>(ins, outs, ScriptedNetwork::Script{});
        if (c.spoil) c.spoil(*network);
        const auto build = [&] { base.build(SamplingRate::Hz48000, network, -1, c.stream); };
        if (c.modelLoading) {
            EXPECT_EQ(messageOf<QimModelLoadingException>(build), c.message);
        } else {
            EXPECT_EQ(messageOf<QimInvalidConfigurationException>(build), c.message);
        }
    }
}

// Feature ports may hold more than the features: the hops write the features at the
// front, and what lies beyond them is zero from the open on, whatever the memory held.
TEST(DfProcessor, FeaturePortsLargerThanTheFeaturesReadZerosBeyondThem) {
    const ModelShape s;
    Rig base(s);
    // The log port gets 482 elements for 481 features and the complex port 18 for 16. That leaves
    // 1 + 2 = 3 surplus values per evaluation, and 15 over the five frames.
    const size_t logPort = s.bins() + 1, complexPort = 2 * s.ndDf + 2;
    std::vector<float> seenBeyond;
    auto network = std::make_shared<ScriptedNetwork>(
        std::vector<size_t>{logPort, complexPort}, std::vector<size_t>{s.bins(), 2 * s.dfOrder * s.numFreqs},
        [&](ScriptedNetwork& n) {
            passThrough(n, s);
            seenBeyond.push_back(n.in(0)[s.bins()]);
            seenBeyond.insert(seenBeyond.end(), n.in(1) + 2 * s.ndDf, n.in(1) + complexPort);
        });
    // The fill happens before the build, and NaN or 1e30 would survive in any element left
    // unwritten. The check right after the build shows that clearing belongs to construction and
    // does not wait for the first frame.
    std::fill_n(network->in(0), logPort, std::numeric_limits<float>::quiet_NaN());
    std::fill_n(network->in(1), complexPort, 1e30f);
    const auto processor = base.build(SamplingRate::Hz48000, network);
    EXPECT_EQ(network->in(0)[s.bins()], 0.0f);
    for (size_t f = 0; f < 5; ++f) {
        auto frame = tone(480, f * 480, 48000.0, 8000.0);
        auto value = frameValue(false);
        processor->process(frame, value);
    }
    ASSERT_EQ(seenBeyond.size(), 5u * 3u);
    for (const float v : seenBeyond) EXPECT_EQ(v, 0.0f);
    EXPECT_NE(network->in(0)[0], 0.0f) << "the features themselves are written";
}

TEST(DfProcessor, ConstructionFailuresOfTheRatesAndTheNetworkLoad) {
    Rig rig{ModelShape{}};
    // The stream runs at 48000 Hz and the requested output at 16000 Hz. Resampling goes to the
    // working rate and back, so a different output rate is refused instead of converted.
    EXPECT_EQ(messageOf<QimInvalidConfigurationException>(
                  [&] { rig.build(SamplingRate::Hz48000, rig.network, 16000); }),
              "DfProcessor::readAndInitParams(): Input and output sample rates must be equal");

    const Configuration config{48000, L"", rig.bytes.data(), rig.bytes.size()};
    const StreamDescriptor d{FrameDuration::Ms10, SamplingRate::Hz48000};
    EXPECT_EQ(messageOf<QimModelLoadingException>([&] {
                  // An exception of the library's runtime type raised by the loader is rethrown as
                  // a model-loading error with the inner text appended. The next case raises a
                  // standard exception and expects its type and text untouched, and a loader that
                  // returns null is treated like a failed load.
                  DfProcessor(d, config, [](const auto&) -> std::shared_ptr<IExecutableNetwork> {
                      throw TOLVA::COMMON::QimRuntimeErrorException("Model blob is nullptr");
                  });
              }),
              "DfProcessor::initInferEngine(): Failed to load network: Model blob is nullptr");
    // Other exceptions pass unchanged.
    EXPECT_EQ(messageOf<std::out_of_range>([&] {
                  DfProcessor(d, config, [](const auto&) -> std::shared_ptr<IExecutableNetwork> {
                      throw std::out_of_range("element type");
                  });
              }),
              "element type");
    EXPECT_EQ(messageOf<QimModelLoadingException>(
                  [&] { DfProcessor(d, config, [](const auto&) { return std::shared_ptr<IExecutableNetwork>(); }); }),
              "DfProcessor::initInferEngine(): Failed to load network: no network was returned");

    // A broken container fails in the container reader, before any network is loaded.
    const std::vector<uint8_t> garbage(10, 0x55);
    const Configuration broken{48000, L"", garbage.data(), garbage.size()};
    // The flag is set inside the loader, so it records whether parsing got far enough to ask for a
    // network.
    bool loaded = false;
    EXPECT_THROW(DfProcessor(d, broken, [&](const auto&) { loaded = true; return rig.network; }), QimException);
    EXPECT_FALSE(loaded);
}

TEST(DfProcessor, PerFrameFailures) {
    Rig rig{ModelShape{}};
    // One sample short of the 480 that a 10 ms frame has at 48 kHz. The size must match exactly,
    // as a partial frame would shift the hop rhythm.
    std::vector<float> shortFrame(479, 0.0f);
    PerFrameConfiguration v = frameValue(false);
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { rig.processor->process(shortFrame, v); }),
              "DfProcessor::process(): Invalid frame size.");

    // Outputs are checked at load and again after each evaluation, which may resize
    // them: each must still hold what the engine reads.
    ModelShape s;
    // Construction accepts this network because its output declares 48 elements until the script
    // runs. The first evaluation then changes it to 47, so the error names the inference step and
    // not the load. The scripts that follow work the same way.
    auto odd = std::make_shared<ScriptedNetwork>(std::vector<size_t>{s.bins(), 16}, std::vector<size_t>{s.bins(), 48},
                                                 [](ScriptedNetwork& n) { n.outputs[1].info.dims = {1, 47}; });
    auto processor = rig.build(SamplingRate::Hz48000, odd);
    std::vector<float> frame(480, 10.0f);
    EXPECT_EQ(messageOf<QimFrameProcessingException>([&] { processor->process(frame, v); }),
              "DfProcessor::infer(): output 1 (\"out1\") holds 47 elements, not 48");

    auto shortMask = std::make_shared<ScriptedNetwork>(
        std::vector<size_t>{s.bins(), 16}, std::vector<size_t>{s.bins(), 48},
        [s](ScriptedNetwork& n) { n.outputs[0].info.dims = {1, static_cast<long>(s.bins() - 1)}; });
    processor = rig.build(SamplingRate::Hz48000, shortMask);
    EXPECT_EQ(messageOf<QimFrameProcessingException>([&] { processor->process(frame, v); }),
              "DfProcessor::infer(): output 0 (\"out0\") holds 480 elements, not 481");

    // An output that the network leaves without storage is refused, not read.
    auto empty = std::make_shared<ScriptedNetwork>(std::vector<size_t>{s.bins(), 16}, std::vector<size_t>{s.bins(), 48},
                                                   [](ScriptedNetwork& n) { n.outputs[0].data = nullptr; });
    processor = rig.build(SamplingRate::Hz48000, empty);
    EXPECT_EQ(messageOf<QimFrameProcessingException>([&] { processor->process(frame, v); }),
              "DfProcessor::infer(): output 0 (\"out0\") must be a float32 tensor with fixed dimensions");

    // A mask gain or a filter coefficient that is not finite fails the frame.
    for (const size_t port : {size_t{0}, size_t{1}}) {
        auto poisoned = std::make_shared<ScriptedNetwork>(
            std::vector<size_t>{s.bins(), 16}, std::vector<size_t>{s.bins(), 48}, [port](ScriptedNetwork& n) {
                std::fill_n(n.out(0), n.outCount(0), 1.0f);
                // One bad element among finite ones is enough to fail the frame, so the scan has
                // to cover the whole output. The mask is filled with ones and the coefficients
                // stay zero, which leaves this element as the sole cause; NaN is tried on the mask
                // and infinity on the coefficients.
                n.out(port)[7] = port == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            });
        processor = rig.build(SamplingRate::Hz48000, poisoned);
        EXPECT_EQ(messageOf<QimFrameProcessingException>([&] { processor->process(frame, v); }),
                  "DfProcessor::infer(): the network's output \"out" + std::to_string(port) +
                      "\" holds a value that is not finite");
    }
}
