#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>

#include "RingtoneFixtures.h"
#include "audio/frame_processors/ringtone/RingtoneMainCleaner.h"
#include "common/QimException.h"
#include "support/SpectralReference.h"

using namespace ringtone_test;
using TOLVA::Audio::RingtoneDetection::RingtoneConfiguration;
using TOLVA::Audio::RingtoneDetection::Manipulators::MainCleaner;
using TOLVA::Audio::RingtoneDetection::Manipulators::Params;

namespace {

struct Rig {
    explicit Rig(const RingtoneConfiguration& c = cleanerConfiguration(), const Params& p = cleanerParams())
        : network(std::make_shared<FakeClassifier>()), cleaner(p, c, [n = network] { return n; }) {}
    std::shared_ptr<FakeClassifier> network;
    MainCleaner cleaner;
};

std::vector<float> tone(size_t n, float amplitude, size_t offset = 0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = amplitude * static_cast<float>(std::sin(0.3 * static_cast<double>(i + offset)));
    }
    return v;
}

// The features of one hop from their definition, in double precision and with no
// engine block: window, DFT, band power (scaled by k), octave sums, logarithm.
std::vector<double> hopFeatures(const std::vector<float>& hop, const RingtoneConfiguration& c, double k = 1.0) {
    const size_t n = hop.size();
    const std::vector<double> w = c.windowFuncName == 3 ? spectral_ref::vorbisWindow(n) : spectral_ref::hannWindow(n);
    return spectral_ref::logBandFeatures(hop, w, c.rescaleRange.filterRangeStart, c.rescaleRange.filterRangeEnd,
                                         size_t(c.compressRate), double(c.lpsEps), k);
}

std::vector<double> normalised(const std::vector<double>& history, const RingtoneConfiguration& c) {
    return spectral_ref::normalised(history, c.normalizationParams.weight_MU, c.normalizationParams.weight_SD);
}

std::vector<double> concat(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The network input against the reference's, value by value.
void expectInput(const std::vector<float>& seen, const std::vector<double>& want) {
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], want[i], 1e-4) << "input " << i;
}

}  // namespace

TEST(RingtoneMainCleaner, RunsAHopPerStepOnceTwoStepsAreBuffered) {
    Rig rig;
    // step zeros are buffered at construction: 31 more samples are one short of 2 * step.
    std::vector<float> frame(31, 100.0f);
    EXPECT_EQ(rig.cleaner.cleanNoise(frame), 0.0f);
    EXPECT_TRUE(rig.network->seen.empty());
    frame.assign(1, 100.0f);
    EXPECT_EQ(rig.cleaner.cleanNoise(frame), 1.0f);
    EXPECT_EQ(rig.network->seen.size(), 1u);
    // 32 unread + 160 new: five hops; the call returns the last one's probability.
    frame = tone(160, 1000.0f);
    EXPECT_EQ(rig.cleaner.cleanNoise(frame), 6.0f);
    EXPECT_EQ(rig.network->seen.size(), 6u);
    // The open input was given the features' shape once, when the cleaner was built;
    // this network keeps it.
    EXPECT_EQ(rig.network->reshapes, 1);
    // Nothing new to run: the previous probability again.
    frame.assign(10, 0.0f);
    EXPECT_EQ(rig.cleaner.cleanNoise(frame), 6.0f);
}

TEST(RingtoneMainCleaner, FeedsNormalisedLogBandsOfTheLastHops) {
    for (int windowFuncName : {0, 1, 3, 4}) {
        SCOPED_TRACE(windowFuncName);
        RingtoneConfiguration c = cleanerConfiguration();
        c.windowFuncName = windowFuncName;
        Rig rig(c);
        // A tone over a little noise, so that no band's power is a rounding residue.
        std::vector<float> input = tone(64, 3000.0f);
        for (size_t i = 0; i < input.size(); ++i) input[i] += 40.0f * static_cast<float>((i * 7919 % 13) - 6.0);
        std::vector<float> frame = input;
        rig.cleaner.cleanNoise(frame);
        ASSERT_EQ(rig.network->seen.size(), 2u);

        std::vector<float> stream(32, 0.0f);
        stream.insert(stream.end(), input.begin(), input.end());
        const auto h0 = hopFeatures({stream.begin(), stream.begin() + 64}, c);
        const auto h1 = hopFeatures({stream.begin() + 32, stream.begin() + 96}, c);
        ASSERT_EQ(h0.size(), 24u);
        // The first input still holds the zero history of construction, oldest first.
        expectInput(rig.network->seen[0], normalised(concat(std::vector<double>(24, 0.0), h0), c));
        expectInput(rig.network->seen[1], normalised(concat(h0, h1), c));
        // The caller's vector was reused as the feature vector.
        EXPECT_EQ(frame, rig.network->seen[1]);
    }
}

TEST(RingtoneMainCleaner, UncompressedBandKeepsEveryBin) {
    RingtoneConfiguration c = cleanerConfiguration();
    c.compressRate = 0;
    c.frameCount = 3;
    Rig rig(c);
    std::vector<float> frame = tone(32, 500.0f);
    rig.cleaner.cleanNoise(frame);
    ASSERT_EQ(rig.network->seen.size(), 1u);
    EXPECT_EQ(rig.network->seen[0].size(), 32u * 3u);
}

TEST(RingtoneMainCleaner, SkipsLoudFramesWithoutTheNetworkButKeepsHistory) {
    RingtoneConfiguration c = cleanerConfiguration();
    c.skipFrame = {1000.0f, true};
    Rig skipping(c);
    RingtoneConfiguration plain = c;
    plain.skipFrame.skip = false;
    Rig reference(plain);

    // A peak equal to the threshold is not skipped.
    std::vector<float> frame(32, 0.0f);
    frame[3] = -1000.0f;
    std::vector<float> copy = frame;
    EXPECT_EQ(skipping.cleaner.cleanNoise(frame), 1.0f);
    reference.cleaner.cleanNoise(copy);

    // A louder frame: every hop of the call gives 0 and the network does not run.
    frame = tone(96, 1500.0f);
    copy = frame;
    EXPECT_EQ(skipping.cleaner.cleanNoise(frame), 0.0f);
    EXPECT_EQ(frame, std::vector<float>(3, 1.0f));  // |weight_MU| ones
    EXPECT_EQ(skipping.network->seen.size(), 1u);
    reference.cleaner.cleanNoise(copy);

    // The history advanced through the skipped hops as it does without skipping.
    frame = tone(32, 200.0f, 7);
    copy = frame;
    skipping.cleaner.cleanNoise(frame);
    reference.cleaner.cleanNoise(copy);
    ASSERT_EQ(skipping.network->seen.size(), 2u);
    EXPECT_EQ(skipping.network->seen.back(), reference.network->seen.back());

    // Without skip a loud frame runs the network.
    frame = tone(32, 30000.0f);
    reference.cleaner.cleanNoise(frame);
    EXPECT_EQ(reference.network->seen.size(), 6u);
}

TEST(RingtoneMainCleaner, RescalesOnlyOnceAHopReachedTheEnergyThreshold) {
    RingtoneConfiguration c = cleanerConfiguration();
    c.rescaleRange.rescale = true;
    c.rescaleRange.en = 1e12f;  // never reached: the ring holds ampl^2 alone, so k = 1
    Rig unreached(c);
    Rig plain;
    std::vector<float> a = tone(64, 800.0f);
    std::vector<float> b = a;
    unreached.cleaner.cleanNoise(a);
    plain.cleaner.cleanNoise(b);
    EXPECT_EQ(unreached.network->seen, plain.network->seen);

    // en = 0: every hop enters the ring; the first hop's k uses the mean of the seed
    // and its own energy.
    c.rescaleRange.en = 0.0f;
    Rig reached(c);
    std::vector<float> input = tone(32, 800.0f);
    std::vector<float> frame = input;
    reached.cleaner.cleanNoise(frame);
    std::vector<float> hop(32, 0.0f);
    hop.insert(hop.end(), input.begin(), input.end());
    double energy = 0.0;
    for (float s : hop) energy += static_cast<double>(s) * static_cast<double>(s);
    energy /= 64.0;
    const double k = 2000.0 / std::sqrt((2000.0 * 2000.0 + energy) / 2.0);
    ASSERT_EQ(reached.network->seen.size(), 1u);
    expectInput(reached.network->seen[0], normalised(concat(std::vector<double>(24, 0.0), hopFeatures(hop, c, k)), c));
}

TEST(RingtoneMainCleaner, VadFormReturnsEveryHopAndKeepsTheLastProbability) {
    Rig rig;
    std::vector<float> frame = tone(96, 100.0f);
    EXPECT_EQ(rig.cleaner.cleanNoiseVad(frame), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    frame.assign(5, 0.0f);
    EXPECT_TRUE(rig.cleaner.cleanNoiseVad(frame).empty());
    frame.assign(5, 0.0f);
    EXPECT_EQ(rig.cleaner.cleanNoise(frame), 0.0f);  // lastProbability untouched by the VAD form
}

TEST(RingtoneMainCleaner, RefusesConfigurationsOutsideItsLimits) {
    using Edit = std::function<void(RingtoneConfiguration&, Params&)>;
    const std::vector<std::pair<const char*, Edit>> cases = {
        {"step 0", [](auto& c, auto&) { c.step = 0; }},
        {"negative step", [](auto& c, auto&) { c.step = -4; }},
        {"step overflowing the buffer size", [](auto& c, auto&) { c.step = 300000000; }},
        {"frame longer than two hops", [](auto& c, auto& p) { c.step = 31; (void)p; }},
        {"empty analysis frame", [](auto&, auto& p) { p.workingSamples = 0; }},
        {"no hop in three seconds", [](auto&, auto& p) { p.workingRate = 10; }},
        {"band past the spectrum", [](auto& c, auto&) { c.rescaleRange.filterRangeEnd = 34; c.compressRate = 0; }},
        {"band reversed", [](auto& c, auto&) { c.rescaleRange.filterRangeStart = 5; c.rescaleRange.filterRangeEnd = 4; }},
        {"negative compression", [](auto& c, auto&) { c.compressRate = -1; }},
        {"huge compression", [](auto& c, auto&) { c.rescaleRange.filterRangeEnd = 1; c.compressRate = 70; }},
        {"band not whole octaves", [](auto& c, auto&) { c.compressRate = 5; }},
        {"no means", [](auto& c, auto&) { c.normalizationParams.weight_MU.clear(); }},
        {"no deviations", [](auto& c, auto&) { c.normalizationParams.weight_SD.clear(); }},
        {"empty band", [](auto& c, auto&) { c.rescaleRange.filterRangeStart = c.rescaleRange.filterRangeEnd = 9; }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        RingtoneConfiguration c = cleanerConfiguration();
        Params p = cleanerParams();
        edit(c, p);
        bool loaded = false;
        try {
            MainCleaner cleaner(p, c, [&loaded] {
                loaded = true;
                return std::make_shared<FakeClassifier>();
            });
            ADD_FAILURE() << "accepted";
        } catch (const TOLVA::COMMON::QimInvalidConfigurationException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Invalid ringtone model: ", 0), 0u);
        }
        EXPECT_FALSE(loaded);
    }
    // The edge of the limits is accepted: N = 2 * step, a band of one compressed group.
    RingtoneConfiguration c = cleanerConfiguration();
    c.rescaleRange.filterRangeStart = 9;
    c.rescaleRange.filterRangeEnd = 13;
    EXPECT_NO_THROW(MainCleaner(cleanerParams(), c, [] { return std::make_shared<FakeClassifier>(); }));
}

// Sizes a model gives are bounded before anything is sized from them.
TEST(RingtoneMainCleaner, RefusesSizesBeyondTheirBounds) {
    using Edit = std::function<void(RingtoneConfiguration&, Params&)>;
    // 2048-sample frames in hops of 1024 over a band of 1024 bins.
    const auto longFrame = [](RingtoneConfiguration& c, Params& p) {
        p.workingSamples = 2048;
        c.step = 1024;
        c.rescaleRange.filterRangeEnd = 1025;
    };
    const std::vector<std::pair<Edit, std::string>> cases = {
        {[](auto& c, auto&) { c.frameCount = 0; }, "frameCount 0 is out of range [1, 1024]."},
        {[](auto& c, auto&) { c.frameCount = 3000000; }, "frameCount 3000000 is out of range [1, 1024]."},
        {[](auto& c, auto&) { c.step = 70000; }, "step 70000 is out of range [1, 65536]."},
        {[](auto& c, auto& p) { c.step = 35000, p.workingSamples = 70000; },
         "the analysis frame of 70000 samples is out of range [1, 65536]."},
        {[&](auto& c, auto& p) { longFrame(c, p), c.frameCount = 1024; },
         "the feature history of 1025 hops of 1024 bins exceeds 1000000 entries."},
        {[](auto&, auto& p) { p.workingSamplesPerInput = 300; }, "frames of 300 samples overflow the input buffer of 321."},
    };
    for (const auto& [edit, reason] : cases) {
        SCOPED_TRACE(reason);
        RingtoneConfiguration c = cleanerConfiguration();
        Params p = cleanerParams();
        edit(c, p);
        try {
            MainCleaner cleaner(p, c, [] { return std::make_shared<FakeClassifier>(); });
            ADD_FAILURE() << "accepted";
        } catch (const TOLVA::COMMON::QimInvalidConfigurationException& e) {
            EXPECT_EQ(e.what(), "Invalid ringtone model: " + reason);
        }
    }
    // The largest frames that fit: 288 samples onto at most 32 unread ones.
    Params p = cleanerParams();
    p.workingSamplesPerInput = 288;
    MainCleaner cleaner(p, cleanerConfiguration(), [] { return std::make_shared<FakeClassifier>(); });
    for (int k = 0; k < 5; ++k) {
        std::vector<float> frame(288, 100.0f);
        EXPECT_NO_THROW(cleaner.cleanNoise(frame));
    }
    RingtoneConfiguration c = cleanerConfiguration();
    Params q = cleanerParams();
    longFrame(c, q);
    c.frameCount = 900;  // 901 hops of 1024 bins
    EXPECT_NO_THROW(MainCleaner(q, c, [] { return std::make_shared<FakeClassifier>(); }));
}

// A network the document cannot run on every hop is refused when the cleaner is built,
// naming the port and both sizes (48 features: two hops of 24).
TEST(RingtoneMainCleaner, RefusesNetworksThatCannotHoldTheExchange) {
    using TOLVA::INFER::TensorPrecision;
    const auto build = [](const std::function<void(FakeClassifier&)>& edit) {
        auto network = std::make_shared<FakeClassifier>();
        edit(*network);
        MainCleaner cleaner(cleanerParams(), cleanerConfiguration(), [network] { return network; });
    };
    const std::vector<std::pair<std::function<void(FakeClassifier&)>, std::string>> cases = {
        {[](FakeClassifier& n) { n.ignoreReshape = true; },
         "the network's input \"Input\" holds open dimensions, not the 48 features of the document."},
        {[](FakeClassifier& n) { n.reshapeTensor(n.inputs[0], {1, 80}); },
         "the network's input \"Input\" holds 80 values, not the 48 features of the document."},
        {[](FakeClassifier& n) { n.inputs[0].info.precision = TensorPrecision::Float16; },
         "the network's input \"Input\" does not take float32 values."},
        {[](FakeClassifier& n) { n.outputs[0].info.precision = TensorPrecision::UInt8; },
         "the network's output \"Output\" holds no float32 probability."},
        {[](FakeClassifier& n) { n.outputs.clear(); }, "the network has no input or output port."},
    };
    for (const auto& [edit, reason] : cases) {
        SCOPED_TRACE(reason);
        try {
            build(edit);
            ADD_FAILURE() << "built";
        } catch (const TOLVA::COMMON::QimModelLoadingException& e) {
            EXPECT_EQ(e.what(), "Invalid ringtone model: " + reason);
        }
    }
    try {  // a network whose ports take no reshape fails with its own error
        build([](FakeClassifier& n) { n.refuseReshape = true; });
        ADD_FAILURE() << "built";
    } catch (const TOLVA::COMMON::QimInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "reshape refused");
    }

    Rig noOutput;  // an output the network leaves without data fails the hop
    noOutput.network->outputs[0].data = nullptr;
    std::vector<float> frame(32, 1.0f);
    EXPECT_THROW(noOutput.cleaner.cleanNoise(frame), TOLVA::COMMON::QimInvalidParameterException);
}

// A probability that is not finite fails its hop.
TEST(RingtoneMainCleaner, ProbabilitiesThatAreNotFiniteFailTheHop) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        Rig rig;
        rig.network->probability = bad;
        std::vector<float> frame(32, 1.0f);
        try {
            rig.cleaner.cleanNoise(frame);
            ADD_FAILURE() << "ran";
        } catch (const TOLVA::COMMON::QimFrameProcessingException& e) {
            EXPECT_STREQ(e.what(),
                         "Ringtone: MainCleaner::infer: the network's output \"Output\" holds a value that is not finite");
        }
    }
}

TEST(RingtoneMainCleaner, NetworkLoadingFailsAfterTheConfigurationIsAccepted) {
    try {
        MainCleaner cleaner(cleanerParams(), cleanerConfiguration(),
                            std::make_shared<TOLVA::INFER::ExecutableNetworkConfiguration>());
        ADD_FAILURE() << "loaded";
    } catch (const TOLVA::COMMON::QimInvalidParameterException& e) {
        EXPECT_STREQ(e.what(), "InferenceEngine::loadNetwork: Invalid ExecutableNetworkConfiguration");
    }
}
