/*
 * Checks the GRU networks and their factory against the reference steps and pins down the contract
 * a caller relies on. A test builds a model, loads it as a weight, creates a network through a
 * runtime slot, then drives frames while carrying the reference state alongside. Besides the
 * numbers, the tests cover ports and buffers, sharing and lifetime of the runtime, exact error
 * texts, and what remains usable after a failed call. Kinds with a dynamic input need a reshape
 * before each evaluate; the VAD and mini kinds have fixed ports and refuse reshape and reset.
 */
#include <gtest/gtest.h>

#include "GruModels.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/executable-networks/gru/GruLayerNormExecutableNetwork.h"
#include "inference/executable-networks/gru/GruMiniExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyExecutableNetwork.h"
#include "inference/executable-networks/gru/GruModifyVadExecutableNetwork.h"
#include "inference/executable-networks/gru/GruSepDenseExecutableNetwork.h"
#include "inference/networks/GruExecutableNetworkFactory.h"

using namespace gru_test;
using namespace TOLVA::INFER;
using TOLVA::COMMON::QimAssertException;
using TOLVA::COMMON::QimFrameProcessingException;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::COMMON::QimModelLoadingException;
using TOLVA::COMMON::QimRuntimeErrorException;

namespace {

// Absolute bound for the gap between the engine's floats and the reference's doubles.
constexpr double kTolerance = 2e-5;

// Only E and types derived from it are caught; another exception leaves the function and fails the
// test. A call that does not throw yields a marker text, which then shows up in the failed
// comparison.
template <typename E>
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception>";
}

// Copies the values, so the result stays valid when the network later rewrites or resizes its
// buffer. The dims must be known: a dynamic port such as {1, -1} would give a count of -1. {1, 0}
// gives an empty vector.
std::vector<float> portValues(const Tensor& port) {
    const auto* p = static_cast<const float*>(port.data);
    long n = 1;
    for (long d : port.info.dims) n *= d;
    return std::vector<float>(p, p + n);
}

// Reshape Input to the features, write them, evaluate: the caller's sequence.
void feed(IExecutableNetwork& network, const std::vector<float>& features) {
    network.reshapeTensor(network.getInputs()[0], {1, static_cast<long>(features.size())});
    // The data pointer is fetched after the reshape, since resizing may have moved the buffer.
    std::copy(features.begin(), features.end(), static_cast<float*>(network.getInputs()[0].data));
    network.evaluate();
}

std::shared_ptr<IExecutableNetwork> create(const Weight& weight, GRU::NetworkType kind,
                                           std::shared_ptr<IExecutableNetworkRuntime>& slot) {
    return GruExecutableNetworkFactory::create(ExecutableNetworkConfiguration{}, &weight, kind, slot);
}

// Members are built in declaration order, and each needs the ones above it: the weight comes from
// the model, the network from the weight and the still empty slot. GoogleTest makes a new fixture
// for each test, so every test starts with a zero state.
struct ModifyFixture : ::testing::Test {
    ModifyModel model = ModifyModel::make(40, 2);
    std::unique_ptr<Weight> weight = load(model.writer());
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    std::shared_ptr<IExecutableNetwork> network = create(*weight, GRU::Modify, slot);
};

}  // namespace

TEST_F(ModifyFixture, NewNetworkHasDynamicInputAndZeroState) {
    auto& in = network->getInputs();
    auto& out = network->getOutputs();
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(in[0].info.name, "Input");
    EXPECT_EQ(in[0].info.dims, (std::vector<long>{1, -1}));
    EXPECT_TRUE(in[0].isDynamic());
    EXPECT_EQ(in[0].info.layout, TensorLayout::NC);
    EXPECT_EQ(in[0].info.precision, TensorPrecision::Float32);
    EXPECT_EQ(in[1].info.name, "State");
    EXPECT_EQ(in[1].info.dims, (std::vector<long>{1, 3}));
    EXPECT_EQ(portValues(in[1]), std::vector<float>(3, 0.0f));
    EXPECT_EQ(out[0].info.name, "Output");
    EXPECT_EQ(out[0].info.dims, (std::vector<long>{1, -1}));
    EXPECT_EQ(out[1].info.name, "State");
    // Input and output State are one buffer, so the state a frame writes is what the next frame
    // reads, with no copy by the caller.
    EXPECT_EQ(out[1].data, in[1].data);
}

TEST_F(ModifyFixture, ReshapeResizesTheInputBufferAndRefusesBadRequests) {
    auto& in = network->getInputs();
    auto& out = network->getOutputs();
    network->reshapeTensor(in[0], {1, 257});
    EXPECT_EQ(in[0].info.dims, (std::vector<long>{1, 257}));
    EXPECT_EQ(portValues(in[0]), std::vector<float>(257, 0.0f));
    // Index 99 becomes the last element once the port shrinks to 100, so finding the 5 there shows
    // that shrinking keeps the leading values.
    static_cast<float*>(in[0].data)[99] = 5.0f;
    network->reshapeTensor(in[0], {1, 100});
    EXPECT_EQ(portValues(in[0]).back(), 5.0f);

    // "Output" resizes the input buffer, not the output.
    network->reshapeTensor(out[0], {1, 10});
    EXPECT_EQ(out[0].info.dims, (std::vector<long>{1, 10}));
    // The output has dims but no data yet; nothing has been evaluated.
    EXPECT_EQ(out[0].data, nullptr);
    // Set by hand because portValues takes its count from the dims, and they have to agree with
    // the buffer that the output reshape has just resized.
    in[0].info.dims = {1, 10};
    EXPECT_EQ(portValues(in[0]).size(), 10u);

    // A length of zero is accepted. These dims are also the baseline that every refused call below
    // must leave in place.
    network->reshapeTensor(in[0], {1, 0});
    EXPECT_EQ(in[0].info.dims, (std::vector<long>{1, 0}));

    const std::string dims = "GruExecutableNetworkBase::reshapeTensor: Invalid reshape dimensions.";
    // Same name, dims and data as the real port, yet refused: callers must pass the network's own
    // element, not a copy of it.
    const Tensor copy = in[0];
    const std::vector<std::pair<std::function<void()>, std::string>> refused = {
        {[&] { network->reshapeTensor(in[1], {1, 3}); },
         "GruExecutableNetworkBase::reshapeTensor: Only input and output tensors may be reshaped."},
        {[&] { network->reshapeTensor(copy, {1, 3}); },
         "GruExecutableNetworkBase::reshapeTensor: Invalid tensor to reshape."},
        {[&] { network->reshapeTensor(in[0], {1, 2, 3}); }, dims},
        {[&] { network->reshapeTensor(in[0], {1, -5}); }, dims},
        {[&] { network->reshapeTensor(in[0], {1L << 40, 1L << 40}); }, dims},  // product overflows
    };
    for (const auto& [call, message] : refused) {
        EXPECT_EQ(messageOf<QimInvalidParameterException>(call), message);
        EXPECT_EQ(in[0].info.dims, (std::vector<long>{1, 0}));
    }
}

TEST_F(ModifyFixture, EvaluateMatchesReferenceAndLeavesInputDynamic) {
    Random rnd(41);
    // The reference state lives across the frames like the network's own, so an error in the state
    // update also shows in the frames after it.
    Vec h(model.s, 0.0);
    for (int frame = 0; frame < 3; ++frame) {
        const auto features = rnd.values(model.u, 2.0f);
        feed(*network, features);
        const Vec expected = modifyStep(model, h, toVec(features));
        auto& in = network->getInputs();
        auto& out = network->getOutputs();
        // Evaluate puts the input back to a dynamic length, which is why feed reshapes before
        // every frame.
        EXPECT_EQ(in[0].info.dims, (std::vector<long>{1, -1}));
        // Must hold before the values are compared, as the loop indexes the output by the
        // reference's length.
        ASSERT_EQ(out[0].info.dims, (std::vector<long>{1, static_cast<long>(model.outputs)}));
        const auto output = portValues(out[0]);
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(output[i], expected[i], kTolerance);
        const auto state = portValues(out[1]);
        for (size_t i = 0; i < model.s; ++i) EXPECT_NEAR(state[i], h[i], kTolerance);
    }
}

TEST_F(ModifyFixture, NetworksFromOneSlotShareTheRuntimeButNotTheState) {
    // Keeping the pointer lets the next lines show that the second create reused the runtime and
    // did not replace it.
    const auto runtime = slot;
    auto second = create(*weight, GRU::Modify, slot);
    EXPECT_EQ(slot, runtime);
    feed(*network, {1.0f, 2.0f});
    EXPECT_NE(portValues(network->getOutputs()[1]), std::vector<float>(3, 0.0f));
    EXPECT_EQ(portValues(second->getInputs()[1]), std::vector<float>(3, 0.0f));

    // Same features on the second network: same result as the first network's first frame.
    const auto first = portValues(network->getOutputs()[0]);
    feed(*second, {1.0f, 2.0f});
    // Compared exactly, without a tolerance: the same runtime does the same arithmetic from the
    // same zero state.
    EXPECT_EQ(portValues(second->getOutputs()[0]), first);

    network->reset();
    EXPECT_EQ(portValues(network->getInputs()[1]), std::vector<float>(3, 0.0f));
    // Reset clears the output values but keeps the port's length, so it still reads as 4 zeros.
    EXPECT_EQ(portValues(network->getOutputs()[0]), std::vector<float>(model.outputs, 0.0f));
}

TEST(GruNetworks, SepDenseAndLayerNormEvaluateThroughTheirRuntimes) {
    {
        const auto model = SepDenseModel::make(42, 2);
        const auto weight = load(model.writer());
        std::shared_ptr<IExecutableNetworkRuntime> slot;
        auto network = create(*weight, GRU::SepDense, slot);
        EXPECT_NE(std::dynamic_pointer_cast<GRU::GruSepDenseExecutableNetwork>(network), nullptr);
        Vec h(model.s, 0.0);
        feed(*network, {0.5f, -1.5f});
        // Both features are exact in float and in double, so the reference starts from precisely
        // what the network was fed.
        const Vec expected = sepDenseStep(model, h, {0.5, -1.5});
        const auto output = portValues(network->getOutputs()[0]);
        ASSERT_EQ(output.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(output[i], expected[i], kTolerance);
        // The input buffer now has the output's length.
        auto& in = network->getInputs()[0];
        // Evaluate leaves the input dims dynamic, so they are given here before portValues reads
        // the buffer.
        in.info.dims = {1, static_cast<long>(model.outputs)};
        EXPECT_EQ(portValues(in).size(), model.outputs);
    }
    {
        auto model = ModifyModel::make(43, 2, true);
        model.version = "0.0.6";
        const auto weight = load(model.writer());
        std::shared_ptr<IExecutableNetworkRuntime> slot;
        auto network = create(*weight, GRU::LayerNorm, slot);
        EXPECT_NE(std::dynamic_pointer_cast<GRU::GruLayerNormExecutableNetwork>(network), nullptr);
        Vec h(model.s, 0.0);
        // Both frames get the same features, so whatever changes in the second expected output
        // comes from the state alone.
        for (int frame = 0; frame < 2; ++frame) {
            feed(*network, {0.5f, -1.5f});
            const Vec expected = layerNormStep(model, h, {0.5, -1.5});
            const auto output = portValues(network->getOutputs()[0]);
            for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(output[i], expected[i], kTolerance);
        }
    }
}

TEST(GruNetworks, ModifyVadHasFixedPortsOnOneBuffer) {
    const auto model = makeVadModel(44, 1, GRU::GruModifyVadExecutableNetwork::kInputSize);
    const auto weight = load(model.writer());
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    auto network = create(*weight, GRU::ModifyVad, slot);
    auto& in = network->getInputs();
    auto& out = network->getOutputs();
    EXPECT_EQ(in[0].info.dims, (std::vector<long>{1, 244}));
    EXPECT_EQ(out[0].info.dims, (std::vector<long>{1}));
    EXPECT_EQ(out[0].info.layout, TensorLayout::C);
    // Features and result share one buffer, so evaluate overwrites the first feature with the
    // output. The result has to be read before the next features are written, and the features
    // have to be written again for every frame.
    EXPECT_EQ(in[0].data, out[0].data);

    Random rnd(45);
    Vec h(model.s, 0.0);
    for (int frame = 0; frame < 2; ++frame) {
        const auto features = rnd.values(244, 0.5f);
        std::copy(features.begin(), features.end(), static_cast<float*>(in[0].data));
        // No reshape comes first: this kind keeps its input at 244 values between frames.
        network->evaluate();
        EXPECT_NEAR(*static_cast<float*>(out[0].data), vadStep(model, h, toVec(features)), kTolerance);
        EXPECT_EQ(in[0].data, out[0].data);
        // The port must still span 244 values after a run that produced only one, or the next copy
        // of features would not fit.
        EXPECT_EQ(portValues(in[0]).size(), 244u);
        const auto state = portValues(out[1]);
        for (size_t i = 0; i < model.s; ++i) EXPECT_NEAR(state[i], h[i], kTolerance);
    }
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { network->reshapeTensor(in[0], {1, 244}); }),
              "GruModifyVadExecutableNetwork::reshapeTensor: Reshape not supported for vad");
    EXPECT_EQ(messageOf<QimRuntimeErrorException>([&] { network->reset(); }),
              "GruModifyVadExecutableNetwork::reset: Not implemented");
}

TEST(GruNetworks, MiniCarriesStateInItsInputTensor) {
    const auto model = MiniModel::make(46);
    const auto weight = load(model.writer());
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    auto network = create(*weight, GRU::Mini, slot);
    auto& in = network->getInputs();
    auto& out = network->getOutputs();
    // There is no State port. The state cannot be read from outside, so it is checked only through
    // its effect on the outputs of three frames.
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(in[0].isDynamic());
    EXPECT_FALSE(out[0].isDynamic());
    EXPECT_EQ(in[0].info.dims, (std::vector<long>{1, static_cast<long>(model.f)}));
    EXPECT_EQ(out[0].info.dims, (std::vector<long>{1, static_cast<long>(model.outputs)}));

    Random rnd(47);
    Vec x(model.s + model.f, 0.0);
    for (int frame = 0; frame < 3; ++frame) {
        const auto features = rnd.values(model.f, 2.0f);
        std::copy(features.begin(), features.end(), static_cast<float*>(in[0].data));
        // Only the feature part is replaced; the first s values are the state that miniStep left
        // there in the frame before.
        for (size_t i = 0; i < model.f; ++i) x[model.s + i] = features[i];
        network->evaluate();
        const Vec expected = miniStep(model, x);
        const auto output = portValues(out[0]);
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(output[i], expected[i], kTolerance);
    }
    EXPECT_EQ(messageOf<QimFrameProcessingException>([&] { network->reshapeTensor(in[0], {1, 2}); }),
              "GruMiniExecutableNetwork::reshapeTensor: PNC model inputs and outputs cannot be reshaped.");
    EXPECT_EQ(messageOf<QimRuntimeErrorException>([&] { network->reset(); }),
              "GruMiniExecutableNetwork::reset: Not implemented");
}

TEST(GruNetworks, EmptyRuntimeIsABrokenInvariant) {
    struct Case {
        std::function<void()> make;
        std::string message;
        std::string file;
    };
    // Messages are compared letter for letter, including the spelling in the sep-dense one and the
    // full stop that only the VAD one has.
    const std::vector<Case> cases = {
        {[] { GRU::GruLayerNormExecutableNetwork n(nullptr); },
         "GruLayerNormExecutableNetwork::GruLayerNormExecutableNetwork: runtimeNetworkPtr is nullptr",
         "tolva_gru_layer_norm_executable_network"},
        {[] { GRU::GruModifyExecutableNetwork n(nullptr); },
         "GruModifyExecutableNetwork::GruModifyExecutableNetwork: runtimeNetworkPtr is nullptr",
         "tolva_gru_modify_executable_network"},
        {[] { GRU::GruSepDenseExecutableNetwork n(nullptr); },
         "GruSepDenseExecutableNetwork::GruSepDenseExecutableNetwork: runtimeNetworkPtr is nullptr",
         "tolva_gru_sep_dense_executable_network"},
        {[] { GRU::GruModifyVadExecutableNetwork n(nullptr); },
         "GruModifyVadExecutableNetwork::GruModifyVadExecutableNetwork: runtimeNetworkPtr is nullptr.",
         "tolva_gru_modify_vad_executable_network"},
        {[] { GRU::GruMiniExecutableNetwork n(nullptr); },
         "GruMiniExecutableNetwork::GruMiniExecutableNetwork: runtimeNetworkPtr is nullptr",
         "tolva_gru_mini_executable_network"},
    };
    for (const auto& c : cases) {
        try {
            c.make();
            // Does not return from the test, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const QimAssertException& e) {
            EXPECT_EQ(e.getInfo().message, c.message);
            EXPECT_EQ(e.getInfo().file, c.file);
        }
    }
}

TEST(GruFactory, RefusesUnsupportedKindsWithoutTouchingTheSlot) {
    const auto model = ModifyModel::make(48, 1);
    const auto weight = load(model.writer());
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    // A refusal must come before a runtime is stored, so the slot stays empty after each of these
    // kinds.
    for (int kind : {0, 3, 7}) {
        EXPECT_EQ(messageOf<QimModelLoadingException>(
                      [&] { create(*weight, static_cast<GRU::NetworkType>(kind), slot); }),
                  "GruExecutableNetworkFactory::create: Unsupported GRU network type.");
        EXPECT_EQ(slot, nullptr);
    }
    auto network = create(*weight, GRU::Modify, slot);
    const auto held = slot;
    // The same holds for a slot already in use: the refused kind neither clears nor replaces its
    // runtime.
    EXPECT_EQ(messageOf<QimModelLoadingException>([&] { create(*weight, GRU::MiniFp16, slot); }),
              "GruExecutableNetworkFactory::create: Unsupported GRU network type.");
    EXPECT_EQ(slot, held);
}

TEST(GruFactory, SlotReuseAndMismatchedRuntime) {
    const auto model = ModifyModel::make(49, 1);
    const auto weight = load(model.writer());
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    auto first = create(*weight, GRU::Modify, slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<GRU::GruModifyExecutableNetworkRuntime>(slot), nullptr);

    // A filled slot is used as it is: the weight is not read again.
    auto second = GruExecutableNetworkFactory::create(ExecutableNetworkConfiguration{}, nullptr, GRU::Modify, slot);
    EXPECT_NE(second, first);

    // The runtime lives while a network holds it.
    std::weak_ptr<IExecutableNetworkRuntime> weak = slot;
    slot.reset();
    // The second network still shares the runtime, so it survives both the slot and the first
    // network; releasing the second one below ends it.
    first.reset();
    EXPECT_FALSE(weak.expired());
    second.reset();
    EXPECT_TRUE(weak.expired());

    // A slot holding another runtime class: the network's null-runtime assertion.
    create(*weight, GRU::Modify, slot);
    const auto held = slot;
    EXPECT_THROW(create(*weight, GRU::LayerNorm, slot), QimAssertException);
    EXPECT_EQ(slot, held);

    // A runtime that cannot be built leaves the slot empty.
    std::shared_ptr<IExecutableNetworkRuntime> empty;
    // These weights hold the modify records and not the ones the sep-dense model writes, so
    // building the runtime throws before the slot is assigned.
    EXPECT_THROW(create(*weight, GRU::SepDense, empty), std::logic_error);
    EXPECT_EQ(empty, nullptr);
}

TEST(GruNetworks, FailedEvaluateLeavesPortsOnTheNetworksOwnBuffers) {
    // Modify-VAD whose output layer yields two values: the runtime has already shrunk the
    // input buffer when its size check fails. (The factory refuses such weights, so the
    // network is made here over its runtime.)
    auto vad = makeVadModel(50, 1, GRU::GruModifyVadExecutableNetwork::kInputSize);
    Random rnd(51);
    // Two columns instead of one turn the single output into two values. The bias is replaced
    // along with it so that the pair still fits together.
    vad.linear.weights.back() = rnd.matrix(vad.s, 2);
    vad.linear.biases.back() = rnd.values(2);
    const auto vadWeight = load(vad.writer());
    // Building the runtime accepts these weights; the wrong size is noticed only when it runs.
    auto vadNetwork = std::make_shared<GRU::GruModifyVadExecutableNetwork>(
        std::make_shared<GRU::GruModifyVadExecutableNetworkRuntime>(vadWeight.get()));
    try {
        vadNetwork->evaluate();
        FAIL() << "no assertion";
    } catch (const QimAssertException& e) {
        EXPECT_EQ(e.getInfo().message, "GruModifyVadExecutableNetworkRuntime::run: incorrect size.");
    }
    auto& in = vadNetwork->getInputs();
    // After the failure both ports must point at the same live buffer again, as they do after a
    // successful frame.
    EXPECT_EQ(in[0].data, vadNetwork->getOutputs()[0].data);
    // Writes all 244 floats, which would run past the end had the buffer kept its shrunken size.
    std::fill_n(static_cast<float*>(in[0].data), 244, 1.0f);  // the whole port still fits
    EXPECT_EQ(portValues(in[1]).size(), vad.s);

    // Modify network fed one feature too many: the state is kept and still readable.
    const auto model = ModifyModel::make(52, 2);
    const auto weight = load(model.writer());
    std::shared_ptr<IExecutableNetworkRuntime> slot;
    auto network = create(*weight, GRU::Modify, slot);
    feed(*network, {1.0f, 2.0f});
    const auto state = portValues(network->getOutputs()[1]);
    // Three features and three state values make 6 inputs, but the gate has only 5 rows.
    EXPECT_THROW(feed(*network, {1.0f, 2.0f, 3.0f}), QimAssertException);
    // The frame fails before the state changes, so the network still holds what the first frame
    // left.
    EXPECT_EQ(portValues(network->getInputs()[1]), state);
    EXPECT_EQ(portValues(network->getInputs()[0]).size(), 3u);  // still [1, 3] on a 3-float buffer
}

// Weights whose sizes fail the first run of their kind are refused when the first
// network is made, and the slot stays empty: layer-normalised weights whose reset gate
// is empty, and a VAD whose output layer gives two values.
TEST(GruNetworks, WeightsThatCannotRunAreRefusedWhenLoaded) {
    ModifyModel noReset = ModifyModel::make(53, 1, true);
    // The record is still written, only empty, so the weight loads and the size check of the first
    // run is what fails. The kind is passed to the factory directly, so the version tag, still
    // 0.0.5 here, does not choose it.
    noReset.reset = Dense();  // a 0 x 0 reset gate
    const auto modify = load(noReset.writer());
    auto vad = makeVadModel(54, 1, GRU::GruModifyVadExecutableNetwork::kInputSize);
    Random rnd(55);
    vad.linear.weights.back() = rnd.matrix(vad.s, 2);
    vad.linear.biases.back() = rnd.values(2);
    const auto vadWeight = load(vad.writer());
    const std::pair<const Weight*, GRU::NetworkType> cases[] = {{modify.get(), GRU::LayerNorm},
                                                                 {vadWeight.get(), GRU::ModifyVad}};
    const std::string reasons[] = {"GruLayerNormExecutableNetworkRuntime::run: incorrect input dimensions for grureset",
                                   "GruModifyVadExecutableNetworkRuntime::run: incorrect size."};
    for (size_t i = 0; i < 2; ++i) {
        std::shared_ptr<IExecutableNetworkRuntime> slot;
        try {
            create(*cases[i].first, cases[i].second, slot);
            ADD_FAILURE() << "loaded";
        } catch (const QimModelLoadingException& e) {
            // The factory turns the runtime's assertion into a loading error and appends its text,
            // so the caller learns which size was wrong.
            EXPECT_EQ(e.what(), "GruExecutableNetworkFactory::create: the weights do not run as their kind: " + reasons[i]);
        }
        // A runtime that failed its first run must not stay behind, or a later create would reuse
        // it without looking at the weight.
        EXPECT_FALSE(slot);
    }
}

// A buffer that cannot grow to the new dims leaves the port as it was: the old dims
// over the old buffer, whose values stay readable.
TEST_F(ModifyFixture, FailedReshapeLeavesThePortAsItWas) {
    Tensor& input = network->getInputs()[0];
    network->reshapeTensor(input, {1, 257});
    std::fill_n(static_cast<float*>(input.data), 257, 2.0f);
    // Taken before the failing call, so a buffer swapped during the attempt would be noticed.
    const void* before = input.data;
    // The product is 2^62, which still fits a 64-bit long, so the dims pass as valid, unlike the
    // overflowing pair in the reshape test. At 4 bytes each that would be 2^64 bytes, and the
    // vector refuses to grow.
    EXPECT_THROW(network->reshapeTensor(input, {2, 1L << 61}), std::length_error);  // past the vector's maximum
    EXPECT_EQ(input.info.dims, (std::vector<long>{1, 257}));
    EXPECT_EQ(input.data, before);
    EXPECT_EQ(portValues(input), std::vector<float>(257, 2.0f));
}
