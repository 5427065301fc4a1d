/*
 * These tests check what MainCleaner refuses and with which words: networks that do not fit the
 * document, precisions it cannot run, gains that are not finite, and geometries or rates outside
 * the limits. Nearly all follow one pattern, starting from the working small configuration or
 * network, breaking one thing, building the cleaner and comparing the exception's full text.
 * Because messages are compared whole, they also fix which check answers first. Values on the edge
 * of a limit are built too, so that a limit drawn too tightly is noticed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "CleanerFixtures.h"
#include "audio/frame_processors/nc/CleanerLimits.h"
#include "common/Assert.h"

namespace cleaner_test {
namespace {

using TOLVA::COMMON::QimAssertException;

// The frame value is set again before every frame, the order in which the cleaner is driven in
// use. The tone restarts at frame 0 on each call, so two calls in a row do not continue one
// signal; the cleaner's own state does carry over between them.
void runFrames(MainCleaner& cleaner, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        cleaner.setFrameValue(frameValue());
        std::vector<float> frame = toneFrame(k);
        cleaner.cleanNoise(frame);
    }
}

// A network the document cannot run on every hop is refused when the cleaner is
// built, naming the port and both sizes: broken layouts, other precisions, and ports
// that do not hold exactly the features or one row of gains.
TEST(MainCleanerErrors, NetworksThatDoNotFitTheDocumentAreRefusedWhenBuilt) {
    // The network is given as a factory, so each case builds its own fake when its turn comes and
    // the table holds no live networks.
    struct Case {
        std::function<std::shared_ptr<FakeNetwork>()> network;
        std::string reason;
    };
    // The shapes that fit the small document: an open input, which takes on the 9 features, and
    // one row of 9 gains. A case below replaces one of them, or a port name, and leaves the rest
    // right.
    const std::vector<long> in{1, -1};
    const std::vector<long> out{1, static_cast<long>(kBins)};
    // Returns a factory that holds copies of both shapes, because the parameters i and o are gone
    // by the time the loop calls it.
    const auto ports = [](std::vector<long> i, std::vector<long> o) {
        return [=] { return std::make_shared<FakeNetwork>(i, o, constantGains(1.0f)); };
    };
    // No space follows "network", since some reasons continue with "'s input" and others with "
    // has"; each reason brings its own joining character.
    const std::string prefix = "Invalid noise-cancellation model: the network";
    // Sizes and layout are judged separately. An input of {-1, 2} is refused because 9 features
    // are no multiple of 2. An output of {9, 1} or {9} holds the right 9 values but is not one
    // row, while {2, 9} is refused for its 2 * 9 = 18 values. Port names are compared with case,
    // so "input" is not "Input".
    const std::vector<Case> cases{
        {[&] {
             auto n = ncNetwork(constantGains(1.0f));
             n->outputs.clear();
             return n;
         },
         " has 1 inputs and 0 outputs, not one or two of each."},
        {[&] { return std::make_shared<FakeNetwork>(in, out, constantGains(1.0f), "input"); },
         "'s first ports are \"input\" and \"Output\", not \"Input\" and \"Output\"."},
        {[&] { return std::make_shared<FakeNetwork>(in, out, constantGains(1.0f), "Input", "Gains"); },
         "'s first ports are \"Input\" and \"Gains\", not \"Input\" and \"Output\"."},
        {ports({1, 4}, out), "'s input \"Input\" holds 4 values, not the 9 features of the document."},
        {ports({1, 10}, out), "'s input \"Input\" holds 10 values, not the 9 features of the document."},
        {ports({-1, 2}, out), "'s input \"Input\" has fixed dims that do not divide the 9 features of the document."},
        {ports(in, {long(kBins), 1}), "'s output \"Output\" does not hold one row of gains."},
        {ports(in, {long(kBins)}), "'s output \"Output\" does not hold one row of gains."},
        {ports(in, {2, long(kBins)}), "'s output \"Output\" holds 18 values, not the 9 gains of the document."},
        {ports(in, {1, long(kBins) - 1}), "'s output \"Output\" holds 8 values, not the 9 gains of the document."},
        {ports(in, {1, long(kBins) + 1}), "'s output \"Output\" holds 10 values, not the 9 gains of the document."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Networks nets;
        // The replacement must come before make(): the loader reads the nc member when the cleaner
        // asks for its network, and would otherwise hand out the fitting default.
        nets.nc = c.network();
        try {
            nets.make(smallConfig());
            ADD_FAILURE() << "built";
        } catch (const TOLVA::COMMON::QimModelLoadingException& e) {
            EXPECT_EQ(e.what(), prefix + c.reason);
        }
    }
    // An open input is given the features' shape once; a fixed one that holds them is kept.
    for (const std::vector<long>& dims : {std::vector<long>{1, -1}, std::vector<long>{-1, 3}, std::vector<long>{9}}) {
        // The fixed part of {-1, 3} divides the 9 features, leaving 3 for the open dimension,
        // unlike the 2 refused above. The shape {9} has no row dimension, which is accepted for an
        // input though not for an output.
        Networks nets;
        nets.nc = std::make_shared<FakeNetwork>(dims, out, constantGains(1.0f));
        auto cleaner = nets.make(smallConfig());
        // Checked before a frame has run, so the shape must have been set while the cleaner was
        // built. The fake counts an open dimension as 0 elements, hence a total of 9 proves that
        // the port was reshaped.
        EXPECT_EQ(nets.nc->inputs[0].info.totalNumberOfElements(), long(kBins));
        runFrames(*cleaner, 3);
        EXPECT_EQ(nets.nc->seen.back().size(), kBins);
    }
}

// Shapes and port names fit the document here, so the precision is the one thing left to refuse.
// The fake gives it to both ports. Float16 has a message of its own, separate from the one for
// precisions that are not handled at all, and both arrive as a runtime error and not as the model
// loading error used for shapes.
TEST(MainCleanerErrors, OnlyFloat32NetworksRun) {
    struct Case {
        TensorPrecision precision;
        std::string message;
    };
    for (const Case& c : {Case{TensorPrecision::Float16, "FP16 models are not supported on this platform."},
                          Case{TensorPrecision::Int8,
                               "Noise cancelling networks only support float32 and float16 precisions."}}) {
        Networks nets;
        nets.nc = std::make_shared<FakeNetwork>(std::vector<long>{1, -1}, std::vector<long>{1, long(kBins)},
                                                constantGains(1.0f), "Input", "Output", c.precision);
        try {
            nets.make(smallConfig());
            ADD_FAILURE() << "no exception";
        } catch (const TOLVA::COMMON::QimRuntimeErrorException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// A gain that is not finite fails its hop, whichever hop it comes in.
TEST(MainCleanerErrors, GainsThatAreNotFiniteFailTheHop) {
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Networks nets;
        // Counts evaluations across runFrames calls; the network's function refers to it, so it
        // has to live as long as the frames run. It starts at 0 again for each bad value.
        int hop = 0;
        nets.nc = ncNetwork([&](const std::vector<float>&, std::vector<float>& out) {
            std::fill(out.begin(), out.end(), 0.5f);
            // One bad gain out of nine is enough. The other eight stay at 0.5, so a check of just
            // the first or last gain would miss it.
            if (++hop == 3) out[4] = bad;
        });
        auto cleaner = nets.make(smallConfig());
        // Frames and hops are both 8 samples, so each frame runs the network once. Two frames must
        // pass with finite gains; the single frame below is then hop 3 and gets the bad one. An
        // exception here would escape the try block and fail the test.
        runFrames(*cleaner, 2);
        try {
            runFrames(*cleaner, 1);
            ADD_FAILURE() << "no exception";
        } catch (const TOLVA::COMMON::QimFrameProcessingException& e) {
            EXPECT_STREQ(e.what(), "MainCleaner::infer: the network's output \"Output\" holds a value that is not finite");
        }
    }
}

// A model file whose geometry would make the cleaner read or write outside its
// buffers, allocate without bound, fail on every frame or read incomplete output is
// refused when the cleaner is built, with the reason.
TEST(MainCleanerErrors, ConfigurationsOutsideTheLimitsAreRefused) {
    // The breaker gets a fresh working configuration and its parameters, and changes what its case
    // needs. Some change several values so that earlier checks still pass and the intended one
    // answers.
    struct Case {
        std::function<void(NCConfiguration&, Params&)> breaker;
        std::string reason;
    };
    // A 14-sample frame in hops of 8: 8 bins, 8 features.
    const auto shortFrame = [](NCConfiguration& c, Params& p) {
        p.workingSamples = 14;
        // A frame of n samples has n / 2 + 1 bins, so 14 samples give 8. The band and the number
        // of coefficients must follow, or their own checks would refuse the document before the
        // CSD classifier is looked at.
        c.rescaleRange.filterRangeEnd = 8;
        c.rescaleRange.coefficientNumber = 8;
        c.normalizationParams.weight_MU.resize(8);
    };
    // A 4096-sample frame in hops of 2048, frames of one hop and 2049 bins.
    const auto longFrame = [](NCConfiguration& c, Params& p) {
        p.workingSamples = 4096;
        p.workingSamplesPerInput = 2048;
        p.delay = 2048;
        c.step = 2048;
        // 4096 / 2 + 1 = 2049 bins, all of them in the band. So wide a spectrum brings the limit
        // on history entries within reach of a frameCount that is itself allowed.
        c.rescaleRange.filterRangeEnd = 2049;
        c.rescaleRange.coefficientNumber = 2049;
        c.normalizationParams.weight_MU.assign(2049, 0.0f);
    };
    // Several cases steer past a neighbouring check. Step 7 is in range, but two hops cover 14 of
    // the 16 samples. Step 35000 is in range too and two hops make exactly 70000, so only the
    // frame length is too large. A frameCount of 1000 is below 1024, yet with one hop more it
    // needs 1001 * 2049 = 2051049 entries. A classifier step of 4 at 800 Hz lasts 5 ms against the
    // hop's 10 ms.
    const std::vector<Case> cases{
        {[](NCConfiguration& c, Params&) { c.step = 0; }, "step 0 is out of range [1, 65536]."},
        {[](NCConfiguration& c, Params&) { c.step = 200000000; }, "step 200000000 is out of range [1, 65536]."},
        {[](NCConfiguration& c, Params&) { c.step = 7; }, "the analysis frame of 16 samples does not fit two hops of 7."},
        {[](NCConfiguration& c, Params& p) { c.step = 35000, p.workingSamples = 70000; },
         "the analysis frame of 70000 samples is out of range [1, 65536]."},
        {[](NCConfiguration&, Params& p) { p.workingDurationMs = 0; }, "the working frame duration is 0."},
        {[](NCConfiguration&, Params& p) { p.delay = 0; },
         "a 20 ms model frame on 10 ms stream frames has a delay of 0 samples, fewer than the 7 that complete its "
         "output to within -60 dB."},
        {[](NCConfiguration&, Params& p) { p.workingSamplesPerInput = kStep / 2; },
         "a 20 ms model frame on 10 ms stream frames has a delay of 8 samples, fewer than the 11 that complete its "
         "output to within -60 dB."},
        {[](NCConfiguration&, Params& p) { p.workingSamples = 15; },
         "a 20 ms frame at 800 Hz is 15 samples, an odd length whose hops cannot overlap by half."},
        {[](NCConfiguration& c, Params&) { c.rescaleRange.filterRangeStart = c.rescaleRange.filterRangeEnd = 3; },
         "the band [3, 3) yields no network input."},
        {[](NCConfiguration& c, Params&) { c.frameCount = 0; }, "frameCount 0 is out of range [1, 1024]."},
        {[](NCConfiguration& c, Params&) { c.frameCount = 3000000; }, "frameCount 3000000 is out of range [1, 1024]."},
        {[&](NCConfiguration& c, Params& p) { longFrame(c, p), c.frameCount = 1000; },
         "the feature history of 1001 hops of 2049 bins exceeds 1000000 entries."},
        {[](NCConfiguration& c, Params&) { c.rescaleRange.filterRangeEnd = kBins + 1; },
         "the band [0, 10) lies outside the spectrum."},
        {[](NCConfiguration& c, Params&) { c.rescaleRange.filterRangeStart = 5, c.rescaleRange.filterRangeEnd = 4; },
         "the band [5, 4) lies outside the spectrum."},
        {[](NCConfiguration& c, Params&) { c.rescaleRange.coefficientNumber = 8; },
         "coefficientNumber 8 is not the 9 bins of the spectrum."},
        {[](NCConfiguration& c, Params&) { c.rescaleRange.coefficientNumber = 200000000; },
         "coefficientNumber 200000000 is not the 9 bins of the spectrum."},
        {[](NCConfiguration& c, Params&) { c.compressRate = 1; }, "the band does not divide into compressRate octaves."},
        {[](NCConfiguration& c, Params&) { c.compressRate = -1; }, "compressRate -1 is out of range."},
        {[](NCConfiguration& c, Params&) { c.normalizationParams.weight_MU.resize(kBins - 1); },
         "the normalisation parameters (8 means, 9 deviations) do not cover the 9 features."},
        {[](NCConfiguration& c, Params&) { c.normalizationParams.weight_SD.clear(); },
         "the normalisation parameters (9 means, 0 deviations) do not cover the 9 features."},
        {[](NCConfiguration& c, Params&) { c.vadEnabled = true, c.vadConfig.step = 4; },
         "the VAD classifier's step 4 at 800 Hz does not span the hop of 8 samples at 800 Hz."},
        // 12-sample frames become 4.5 samples at 300 Hz, cut to 4: the VAD falls behind.
        {[](NCConfiguration& c, Params& p) {
             // A step of 3 at 300 Hz lasts 10 ms, just like 8 samples at 800 Hz, so the check on
             // the hop's length passes. What is refused is the rounding: 12 * 300 / 800 = 4.5
             // samples are cut to 4, and the classifier would lose half a sample with every frame.
             p.workingSamplesPerInput = 12, p.delay = 12;
             c.vadEnabled = true, c.vadConfig.workingSampleRate = 300, c.vadConfig.step = 3;
         },
         "frames of 12 samples become 4 at the VAD classifier's rate, which do not keep pace with its step of 3."},
        {[](NCConfiguration& c, Params&) { c.csdEnabled = true, c.csdConfig.step = 0; },
         "the CSD classifier's step 0 is out of range [1, 65536]."},
        {[](NCConfiguration& c, Params&) { c.csdEnabled = true, c.csdConfig.step = 4; },
         "the CSD classifier's step 4 at 800 Hz does not span the hop of 8 samples at 800 Hz."},
        {[&](NCConfiguration& c, Params& p) { shortFrame(c, p), c.csdEnabled = true; },
         "the analysis frame of 14 samples becomes 14 at the CSD classifier's rate, not two of its steps of 8."},
        {[](NCConfiguration& c, Params&) { c.backgroundSpeakerFix.runFrameCount = -1.0f; },
         "backgroundSpeakerFix runFrameCount is out of range [0, 1000000]."},
        {[](NCConfiguration& c, Params&) { c.backgroundSpeakerFix.runFrameCount = 9.2e18f; },
         "backgroundSpeakerFix runFrameCount is out of range [0, 1000000]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        NCConfiguration config = smallConfig();
        Params params = smallParams();
        c.breaker(config, params);
        Networks nets;
        try {
            // The network is the default one with 9 gains, even for the cases with 8 or 2049 bins.
            // They still expect the configuration's error, so the limits have to be checked before
            // the network is compared with the document.
            nets.make(config, params);
            ADD_FAILURE() << "built";
        } catch (const TOLVA::COMMON::QimInvalidConfigurationException& e) {
            EXPECT_EQ(e.what(), "Invalid noise-cancellation model: " + c.reason);
        }
    }
    // The edges of the limits still build.
    NCConfiguration config = smallConfig();
    Params params = smallParams();
    longFrame(config, params);
    // This is the largest frameCount that fits 2049 bins: the history keeps one hop more than
    // frameCount, and 489 hops would need 1001961 entries, over the limit of 1000000.
    config.frameCount = 487;  // 488 hops of 2049 bins: 999912 entries
    // The upper end of the range belongs to it, so exactly 1000000 is accepted.
    config.backgroundSpeakerFix.runFrameCount = 1e6f;
    Networks nets;
    // The default network gives 9 gains and would be refused for this document, so one with 2049
    // takes its place.
    nets.nc = std::make_shared<FakeNetwork>(std::vector<long>{1, -1}, std::vector<long>{1, 2049}, constantGains(1.0f));
    EXPECT_NO_THROW(nets.make(config, params));
}

// The rates a model names must lie in the working range before anything is built
// for them; any rate in it will do.
TEST(MainCleanerErrors, RatesOutsideTheWorkingRangeAreRefused) {
    using TOLVA::Audio::NoiseCancellation::Manipulators::validateCleanerRates;
    // The small configuration works at 800 Hz, below the range tested here, and yet cleaners are
    // built from it throughout these tests. The range is therefore enforced by
    // validateCleanerRates and not by the cleaner's constructor, and each check below has to set a
    // proper rate first.
    NCConfiguration config = smallConfig();
    // Both ends, 8000 and 96000, are included. The classifiers still name 800 Hz, which passes
    // because neither is enabled.
    for (const int32_t rate : {8000, 20000, 22050, 44100, 96000}) {
        config.workingSampleRate = rate;
        EXPECT_NO_THROW(validateCleanerRates(config)) << rate;
    }
    config.csdConfig.workingSampleRate = 2000000000;  // not enabled: not read
    EXPECT_NO_THROW(validateCleanerRates(config));
    // 7999 and 96001 lie one step outside the ends accepted above. The classifier cases must also
    // switch their classifier on, since its rate is not read otherwise. Rates are signed, so a
    // negative one has to be caught as well.
    const std::vector<std::pair<std::function<void(NCConfiguration&)>, std::string>> cases{
        {[](NCConfiguration& c) { c.workingSampleRate = 2000000000; },
         "workingSampleRate 2000000000 Hz is outside the working rates of 8000 to 96000 Hz."},
        {[](NCConfiguration& c) { c.workingSampleRate = 7999; },
         "workingSampleRate 7999 Hz is outside the working rates of 8000 to 96000 Hz."},
        {[](NCConfiguration& c) { c.workingSampleRate = 96001; },
         "workingSampleRate 96001 Hz is outside the working rates of 8000 to 96000 Hz."},
        {[](NCConfiguration& c) { c.csdEnabled = true, c.csdConfig.workingSampleRate = 2000000000; },
         "the CSD classifier's workingSampleRate 2000000000 Hz is outside the working rates of 8000 to 96000 Hz."},
        {[](NCConfiguration& c) { c.vadEnabled = true, c.vadConfig.workingSampleRate = -16000; },
         "the VAD classifier's workingSampleRate -16000 Hz is outside the working rates of 8000 to 96000 Hz."},
    };
    for (const auto& [breaker, reason] : cases) {
        NCConfiguration broken = smallConfig();
        // All three rates are made valid before the breaker runs, so the one it changes is the
        // only one that can be reported. Left at 800 Hz, the working rate could be refused in
        // place of the classifier's.
        broken.workingSampleRate = 48000;
        broken.csdConfig.workingSampleRate = 48000;
        broken.vadConfig.workingSampleRate = 48000;
        breaker(broken);
        try {
            validateCleanerRates(broken);
            // Prints the reason to tell which case was accepted, as this loop sets no trace.
            ADD_FAILURE() << reason;
        } catch (const TOLVA::COMMON::QimInvalidConfigurationException& e) {
            EXPECT_EQ(e.what(), "Invalid noise-cancellation model: " + reason);
        }
    }
}

}  // namespace
}  // namespace cleaner_test
