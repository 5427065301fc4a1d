/*
 * Checks each GRU runtime against a separate reference step that works on the same weights and
 * inputs. A test makes a small model, serialises and loads it, builds the runtime from the loaded
 * weight, and feeds both sides the same frames while each carries its own state. The vector
 * runtimes take input, state and output as separate vectors and overwrite the input, whereas the
 * mini runtime keeps its state in the leading elements of one tensor. Further tests feed
 * inconsistent weights or inputs and compare the exact assertion text, which shows whether
 * construction or the run refused them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "GruModels.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/networks/gru/GruLayerNormExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruModifyExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruModifyVadExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruSepDenseExecutableNetworkRuntime.h"
#include "inference/networks/gru/mini/GruMiniExecutableNetworkRuntime.h"

using namespace gru_test;
using namespace TOLVA::INFER::GRU;
using TOLVA::COMMON::QimAssertException;

namespace {

// This is an absolute bound per element, leaving room for float rounding to differ between a
// runtime and its reference.
constexpr double kTolerance = 2e-5;

void expectNear(const std::vector<float>& actual, const Vec& expected, const char* what) {
    // A size mismatch leaves this helper at once, which keeps the loop from indexing past the
    // shorter vector. The calling test still carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], kTolerance) << what << " " << i;
}

// Only a QimAssertException is turned into text. Any other type escapes, so these tests pin down
// the kind of failure as well as its message.
std::string assertMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const QimAssertException& e) {
        return e.getInfo().message;
    }
    return "<no assertion>";
}

// Runs `frames` frames through a vector runtime and its reference, state carried.
template <typename Runtime, typename Step>
void compareFrames(Runtime& runtime, size_t s, size_t u, Step step, bool inputHoldsLastHidden) {
    Random rnd(77);
    // Both sides start from zeros and then feed on their own results, so a wrong state in one
    // frame also shows up in the frames after it.
    std::vector<float> state(s, 0.0f);
    Vec h(s, 0.0);
    for (int frame = 0; frame < 4; ++frame) {
        const std::vector<float> features = rnd.values(u, 2.0f);
        // The runtime overwrites its input, so it gets a copy and the reference still sees the
        // original features.
        std::vector<float> input = features;
        std::vector<float> output;
        runtime.run(input, state, output);
        Vec lastHidden;
        // The step moves h on to the next frame in place, so it has to run before the state is
        // compared with h.
        const Vec expected = step(h, toVec(features), &lastHidden);
        expectNear(output, expected, "output");
        expectNear(state, h, "state");
        if (inputHoldsLastHidden) expectNear(input, lastHidden, "input");
    }
}

}  // namespace

TEST(GruModifyRuntime, MatchesReferenceOverSeveralFramesWithTwoHiddenLayers) {
    const auto model = ModifyModel::make(1, 2);
    const auto weight = load(model.writer());
    GruModifyExecutableNetworkRuntime runtime(weight.get());
    EXPECT_EQ(runtime.GetStateSize(), model.s);
    compareFrames(runtime, model.s, model.u,
                  [&](Vec& h, const Vec& u, Vec* last) { return modifyStep(model, h, u, last); }, true);
}

TEST(GruModifyRuntime, WithoutHiddenLayerKeepsStateAndLeavesConcatenatedInput) {
    const auto model = ModifyModel::make(2, 0);
    const auto weight = load(model.writer());
    GruModifyExecutableNetworkRuntime runtime(weight.get());
    std::vector<float> state = {0.5f, -0.25f, 1.0f};
    std::vector<float> input = {2.0f, 3.0f};
    std::vector<float> output;
    runtime.run(input, state, output);
    // Without a hidden layer there is no candidate to blend in, so the state must be exactly
    // equal, not merely near.
    EXPECT_EQ(state, (std::vector<float>{0.5f, -0.25f, 1.0f}));
    // The input grows from two elements to five, because the state is placed in front of the
    // features.
    EXPECT_EQ(input, (std::vector<float>{0.5f, -0.25f, 1.0f, 2.0f, 3.0f}));
    // Taking h from the state after the run is valid only because the state has just been shown to
    // be unchanged.
    Vec h = toVec(state);
    expectNear(output, modifyStep(model, h, {2.0, 3.0}), "output");
}

TEST(GruModifyRuntime, SingleGateValueBlendsEveryStateElementAlike) {
    auto model = ModifyModel::make(3, 1);
    Random rnd(9);
    // The gate keeps its s + u inputs but gives one output instead of s, so a single blend factor
    // has to serve the whole state.
    model.gate = Dense(rnd, model.s + model.u, 1);
    const auto weight = load(model.writer());
    GruModifyExecutableNetworkRuntime runtime(weight.get());
    compareFrames(runtime, model.s, model.u,
                  [&](Vec& h, const Vec& u, Vec* last) { return modifyStep(model, h, u, last); }, true);
}

TEST(GruModifyRuntime, RefusesInconsistentWeights) {
    // Wrong feature count: the gate's rows no longer match [h | u]; state untouched.
    const auto model = ModifyModel::make(4, 1);
    const auto weight = load(model.writer());
    GruModifyExecutableNetworkRuntime runtime(weight.get());
    std::vector<float> state = {1, 2, 3};
    // Three features after three state elements make a joined input of 6, while the gate was made
    // for 5.
    std::vector<float> input = {1, 2, 3};
    std::vector<float> output;
    EXPECT_EQ(assertMessage([&] { runtime.run(input, state, output); }),
              "GruModifyExecutableNetworkRuntime::run: incorrect input dimensions.");
    // The size check comes before the state is written, so a caller still holds its old state
    // after a refusal.
    EXPECT_EQ(state, (std::vector<float>{1, 2, 3}));

    // Counts: no linear matrices, or non-linear ones without biases.
    ModifyModel noLinear = model;
    noLinear.linear = DenseList{};
    const auto w2 = load(noLinear.writer());
    EXPECT_EQ(assertMessage([&] { GruModifyExecutableNetworkRuntime r(w2.get()); }),
              "GruModifyExecutableNetworkRuntime::GruModifyExecutableNetworkRuntime: wrong weights' sizes.");
    ModifyModel unequal = model;
    // Dropping one bias leaves the pair counts unequal. The message comes from initOperators, not
    // from the runtime's own check, so the constructor relies on that helper to catch this case.
    unequal.nonLinear.biases.pop_back();
    const auto w3 = load(unequal.writer());
    EXPECT_EQ(assertMessage([&] { GruModifyExecutableNetworkRuntime r(w3.get()); }),
              "GruExecutableNetworkRuntime: initOperators: weights and biases counts should be the same.");
}

TEST(GruModifyVadRuntime, MatchesReferenceAndReturnsOneValueInInput) {
    for (size_t hidden : {size_t{0}, size_t{1}, size_t{2}}) {
        SCOPED_TRACE(hidden);
        const auto model = makeVadModel(5 + static_cast<uint32_t>(hidden), hidden, 4);
        const auto weight = load(model.writer());
        GruModifyVadExecutableNetworkRuntime runtime(weight.get());
        EXPECT_EQ(runtime.GetStateSize(), model.s);
        Random rnd(8);
        std::vector<float> state(model.s, 0.0f);
        Vec h(model.s, 0.0);
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<float> input = rnd.values(model.u, 2.0f);
            // The features are saved first because the run shrinks the input to the single result
            // value.
            const Vec features = toVec(input);
            // The two values are markers: this runtime returns its result through the input, and
            // the output vector must come back untouched.
            std::vector<float> output = {7.0f, 8.0f};
            runtime.run(input, state, output);
            // The reference also advances h, so this call has to precede the state comparison at
            // the end of the frame.
            const double expected = vadStep(model, h, features);
            ASSERT_EQ(input.size(), 1u);
            EXPECT_NEAR(input[0], expected, kTolerance);
            EXPECT_EQ(output, (std::vector<float>{7.0f, 8.0f}));
            expectNear(state, h, "state");
        }
    }
}

TEST(GruModifyVadRuntime, RefusesLayerCountsItsLoopCannotRead) {
    auto model = makeVadModel(6, 2, 4);  // K = L = 3
    // Weights and biases shrink together, so their counts still agree and the refusal has to come
    // from the constructor's own comparison of the two layer lists.
    model.nonLinear.weights.resize(1);   // L = 1 < K - 1
    model.nonLinear.biases.resize(1);
    const auto weight = load(model.writer());
    EXPECT_EQ(assertMessage([&] { GruModifyVadExecutableNetworkRuntime r(weight.get()); }),
              "GruModifyVadExecutableNetworkRuntime::GruModifyVadExecutableNetworkRuntime: wrong weights' sizes.");
}

TEST(GruLayerNormRuntime, MatchesReferenceOverSeveralFrames) {
    auto model = ModifyModel::make(10, 2, true);
    model.version = "0.0.6";
    const auto weight = load(model.writer());
    GruLayerNormExecutableNetworkRuntime runtime(weight.get());
    EXPECT_EQ(runtime.GetStateSize(), model.s);
    compareFrames(runtime, model.s, model.u,
                  [&](Vec& h, const Vec& u, Vec* last) { return layerNormStep(model, h, u, last); }, true);
}

TEST(GruLayerNormRuntime, WithoutHiddenLayerKeepsStateAndLeavesResetInput) {
    const auto model = ModifyModel::make(11, 0, true);
    const auto weight = load(model.writer());
    GruLayerNormExecutableNetworkRuntime runtime(weight.get());
    std::vector<float> state = {0.5f, -0.25f, 1.0f};
    std::vector<float> input = {2.0f, 3.0f};
    std::vector<float> output;
    runtime.run(input, state, output);
    EXPECT_EQ(state, (std::vector<float>{0.5f, -0.25f, 1.0f}));
    Vec h = toVec(state);
    Vec last;
    expectNear(output, layerNormStep(model, h, {2.0, 3.0}, &last), "output");
    expectNear(input, last, "input");  // [h * r | u]
    // The reset gate scales just the three state elements, so the features behind them must come
    // through bit for bit.
    EXPECT_EQ(input[3], 2.0f);
    EXPECT_EQ(input[4], 3.0f);
}

TEST(GruLayerNormRuntime, ConstantHiddenVectorNormalisesToTheBias) {
    // All-zero hidden weights: every hidden pre-activation equals its constant bias, so
    // both branches normalise to zeros and leave only their norm biases.
    auto model = ModifyModel::make(12, 1, true);
    for (auto* list : {&model.linear, &model.nonLinear}) {
        std::fill(list->weights[0].values.begin(), list->weights[0].values.end(), 0.0f);
        std::fill(list->biases[0].begin(), list->biases[0].end(), 0.75f);
    }
    const auto weight = load(model.writer());
    GruLayerNormExecutableNetworkRuntime runtime(weight.get());
    std::vector<float> state(model.s, 0.0f);
    std::vector<float> input = {1.0f, -1.0f};
    std::vector<float> output;
    runtime.run(input, state, output);
    // With both branches normalised to zeros the gains multiply nothing, and the candidate depends
    // on the two norm biases alone.
    const Vec a = reluAdd(toVec(model.biasNon[0]), toVec(model.biasLin[0]));
    const Vec z = sigmoid(model.gate(Vec{0.0, 0.0, 0.0, 1.0, -1.0}));
    // The gate weighs the old state by z and the candidate by 1 - z. The old state is zero here,
    // so the second term is all that remains.
    for (size_t i = 0; i < model.s; ++i) EXPECT_NEAR(state[i], (1 - z[i]) * a[i], kTolerance) << i;
}

TEST(GruLayerNormRuntime, RefusesShortNormListsAndMissingRecords) {
    auto model = ModifyModel::make(13, 2, true);
    // One gain list fewer than there are hidden layers would leave the last layer without its
    // gain, so construction is refused.
    model.gainNon.pop_back();
    const auto weight = load(model.writer());
    EXPECT_EQ(assertMessage([&] { GruLayerNormExecutableNetworkRuntime r(weight.get()); }),
              "GruLayerNormExecutableNetworkRuntime::GruLayerNormExecutableNetworkRuntime: wrong weights' sizes.");

    // No reset gate record: the first run stops at the reset gate's input check.
    auto noReset = ModifyModel::make(14, 1, true);
    noReset.reset.weight = MatrixData{};
    noReset.reset.bias.clear();
    // The records are listed by hand so that the reset gate can be left out. The lookups are
    // lenient, so construction succeeds with an empty gate. The "Baes" spelling matters, since
    // "BiasLinear" would count as a missing record.
    WeightWriter w;
    w.addString("Version", "0.0.6")
        .addMatrices("WeightLinear", noReset.linear.weights)
        .addFloatVectors("BaesLinear", noReset.linear.biases)
        .addMatrices("WeightNonLinear", noReset.nonLinear.weights)
        .addFloatVectors("BaesNonLinear", noReset.nonLinear.biases)
        .addMatrix("WeightGRU", noReset.gate.weight)
        .addFloats("BaesGRU", noReset.gate.bias)
        .addFloatVectors("GainLinearNorm", noReset.gainLin)
        .addFloatVectors("BiasLinearNorm", noReset.biasLin)
        .addFloatVectors("GainNonLinearNorm", noReset.gainNon)
        .addFloatVectors("BiasNonLinearNorm", noReset.biasNon);
    const auto w2 = load(w);
    GruLayerNormExecutableNetworkRuntime runtime(w2.get());
    std::vector<float> state(3, 0.0f), input = {1, 2}, output;
    EXPECT_EQ(assertMessage([&] { runtime.run(input, state, output); }),
              "GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for grureset");
}

TEST(GruSepDenseRuntime, MatchesReferenceWithOneAndTwoHiddenLayers) {
    for (size_t hidden : {size_t{1}, size_t{2}}) {
        SCOPED_TRACE(hidden);
        const auto model = SepDenseModel::make(20 + static_cast<uint32_t>(hidden), hidden);
        const auto weight = load(model.writer());
        GruSepDenseExecutableNetworkRuntime runtime(weight.get());
        EXPECT_EQ(runtime.GetStateSize(), model.s);
        // The step ignores its last argument, so the input comparison has to be off: it would
        // compare the input with an empty vector and fail on size.
        compareFrames(runtime, model.s, model.u,
                      [&](Vec& h, const Vec& u, Vec*) { return sepDenseStep(model, h, u); }, false);
    }
}

TEST(GruSepDenseRuntime, RefusesShortGroupTwoLists) {
    auto model = SepDenseModel::make(23, 2);
    // Removing a weight together with its bias keeps the pairs matched, so what is refused is
    // group two being shorter than the rest.
    model.lin2.weights.pop_back();
    model.lin2.biases.pop_back();
    const auto weight = load(model.writer());
    EXPECT_EQ(assertMessage([&] { GruSepDenseExecutableNetworkRuntime r(weight.get()); }),
              "GruSepDenseExecutableNetworkRuntime::GruSepDenseExecutableNetworkRuntime: wrong weights' sizes.");
}

TEST(GruMiniRuntime, MatchesReferenceAndCarriesStateInTheInputTensor) {
    const auto model = MiniModel::make(30);
    const auto weight = load(model.writer());
    MINI::GruMiniExecutableNetworkRuntime runtime(weight.get());
    EXPECT_EQ(runtime.inputSize(), model.s + model.f);
    EXPECT_EQ(runtime.stateSize(), model.s);
    EXPECT_EQ(runtime.outputSize(), model.outputs);

    Random rnd(31);
    TOLVA::BLAS::Tensor x(TOLVA::BLAS::ShapeType{model.s + model.f});
    Vec ref(model.s + model.f, 0.0);
    for (int frame = 0; frame < 3; ++frame) {
        // Only the features are refilled for each frame. The leading elements still hold the state
        // that the previous run wrote back.
        for (size_t i = 0; i < model.f; ++i) {
            x.data()[model.s + i] = rnd.value(2.0f);
            // The reference reads the value back from the tensor, so both sides start from the
            // same rounded float.
            ref[model.s + i] = x.data()[model.s + i];
        }
        const TOLVA::BLAS::Tensor out = runtime.run(x);
        const Vec expected = miniStep(model, ref);
        expectNear(out.data(), expected, "output");
        // The size must not change, because the same tensor is used again for the next frame.
        ASSERT_EQ(x.size(), model.s + model.f);
        expectNear(std::vector<float>(x.data().begin(), x.data().begin() + 3), Vec(ref.begin(), ref.begin() + 3),
                   "state");
    }
}

TEST(GruMiniRuntime, ZeroInputGivesGatedCandidateBias) {
    const auto model = MiniModel::make(32);
    const auto weight = load(model.writer());
    MINI::GruMiniExecutableNetworkRuntime runtime(weight.get());
    TOLVA::BLAS::Tensor x(TOLVA::BLAS::ShapeType{model.s + model.f});
    runtime.run(x);
    for (size_t i = 0; i < model.s; ++i) {
        // With zero input the gate is the sigmoid of its bias and the candidate is the tanh of its
        // own. Here z weighs the candidate, the opposite of the layer-norm runtime. For a gate
        // bias of 0 and a candidate bias of 1 the state would be 0.5 * 0.7616 = 0.3808.
        const double z = 1.0 / (1.0 + std::exp(-static_cast<double>(model.gateBias.values[i])));
        EXPECT_NEAR(x.data()[i], z * std::tanh(static_cast<double>(model.biases[0].values[i])), kTolerance);
    }
}

TEST(GruMiniRuntime, ConstForwardComputesNothing) {
    const auto model = MiniModel::make(33);
    const auto weight = load(model.writer());
    MINI::GruMiniParams params(weight.get());
    MINI::GruMiniModule module(params.weights);
    // A const tensor can't receive the new state, and this call returns an empty result. The fill
    // of ones would reveal any write, which zeros might hide.
    const TOLVA::BLAS::Tensor x(TOLVA::BLAS::ShapeType{model.s + model.f}, 1.0f);
    const TOLVA::BLAS::Tensor out = module.forward(x);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(x.data(), std::vector<float>(model.s + model.f, 1.0f));
}

// Every "WeightLinear" and "WeightGRU" tensor must chain with the state size and the
// output count that are read from the last "WeightLinear" tensor; a fifth tensor of
// the fourth's shape changes nothing.
TEST(GruMiniRuntime, RefusesWeightsWhoseShapesDoNotChain) {
    using Edit = std::function<void(MiniModel&, Random&)>;
    // Tensor shapes are {outputs, inputs}, the reverse of the matrix runtimes, where rows are
    // inputs. The intact chain is {s, s + f}, {h1, s}, {s, h1}, {outputs, s}, with a gate of {s, s
    // + f}. Where a row changes the output count of the gate, candidate or head, it resizes the
    // bias too, so the bias still fits its own tensor and only the link to its neighbours breaks.
    const std::vector<std::pair<const char*, Edit>> rows = {
        {"three layers", [](MiniModel& m, Random&) { m.weights.pop_back(); m.biases.pop_back(); }},
        {"state wider than the input", [](MiniModel& m, Random& r) { m.weights[3] = r.tensor({2, 6}); }},
        {"fifth with more outputs", [](MiniModel& m, Random& r) { m.weights.push_back(r.tensor({m.outputs + 62, m.s})); }},
        {"fifth with another state",
         [](MiniModel& m, Random& r) { m.weights.push_back(r.tensor({m.outputs, m.s - 1})); }},
        {"fifth not a matrix", [](MiniModel& m, Random& r) { m.weights.push_back(r.tensor({m.outputs})); }},
        {"gate rows", [](MiniModel& m, Random& r) {
             m.gate = r.tensor({m.s + 1, m.s + m.f});
             m.gateBias = r.tensor({m.s + 1});
         }},
        {"candidate rows", [](MiniModel& m, Random& r) {
             m.weights[0] = r.tensor({m.s + 1, m.s + m.f});
             m.biases[0] = r.tensor({m.s + 1});
         }},
        {"candidate inputs", [](MiniModel& m, Random& r) { m.weights[0] = r.tensor({m.s, m.s + m.f + 1}); }},
        {"head input", [](MiniModel& m, Random& r) { m.weights[1] = r.tensor({m.h1, m.s + 1}); }},
        {"head hidden", [](MiniModel& m, Random& r) {
             m.weights[2] = r.tensor({m.s + 1, m.h1});
             m.biases[2] = r.tensor({m.s + 1});
         }},
    };
    for (const auto& [name, edit] : rows) {
        // Each row edits a fresh model, so breakages don't pile up. All rows expect the same
        // message, and the printed name tells them apart.
        auto model = MiniModel::make(34);
        Random rnd(1);
        edit(model, rnd);
        const auto weight = load(model.writer());
        EXPECT_EQ(assertMessage([&] { MINI::GruMiniExecutableNetworkRuntime r(weight.get()); }),
                  "GruMiniModule::GruMiniModule: wrong weights' sizes.")
            << name;
    }

    auto model = MiniModel::make(35);
    Random rnd(2);
    model.weights.push_back(rnd.tensor({model.outputs, model.s}));
    model.biases.push_back(rnd.tensor({model.outputs}));
    const auto weight = load(model.writer());
    MINI::GruMiniExecutableNetworkRuntime runtime(weight.get());
    EXPECT_EQ(runtime.outputSize(), model.outputs);
    EXPECT_EQ(runtime.stateSize(), model.s);
    TOLVA::BLAS::Tensor x(std::vector<float>(model.s + model.f, 0.5f), {model.s + model.f});
    // The state elements start at 0.5 as well, since both sides read their state from the front of
    // this vector.
    Vec ref(model.s + model.f, 0.5f);
    expectNear(runtime.run(x).data(), miniStep(model, ref), "five tensors");
}
