/*
 * Runs small generated models through the ONNX network and checks its ports, buffers and errors. A
 * test makes a runtime from a model, makes a network on it, writes into the input tensors,
 * evaluates and reads the outputs. Ports with open dimensions have no buffer until a reshape or a
 * run gives them one, while fixed ports have theirs from the start. The tests hold references to
 * the network's own tensors, so they see dimensions and data pointers change in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "OnnxFixtures.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/onnxruntime/OnnxExecutableNetwork.h"
#include "support/ExpectThrow.h"

using namespace TOLVA::INFER;
using namespace onnx_fixture;
using tolva_test::expectThrowWithText;

namespace {

// Each call reads the model again and makes a new runtime; networks share one only when a test
// passes them the same pointer.
std::shared_ptr<OnnxExecutableNetworkRuntime> runtimeFor(const std::string& kind) {
    return std::make_shared<OnnxExecutableNetworkRuntime>(configuration(modelBytes(kind)));
}

}  // namespace

// The model computes y = 2x + 1, so -2 becomes -3 and 0.25 becomes 1.5. These values are exact in
// binary floats, which is why plain equality works.
TEST(OnnxNetwork, OpenInputRunsOnlyAfterAReshapeAndOutputsFollowEachRun) {
    OnnxExecutableNetwork network(runtimeFor("scale"));
    Tensor& x = network.getInputs().at(0);
    Tensor& y = network.getOutputs().at(0);
    EXPECT_EQ(x.getName(), "x");
    EXPECT_TRUE(x.isDynamic());
    EXPECT_EQ(x.data, nullptr);
    EXPECT_TRUE(y.isDynamic());
    EXPECT_EQ(y.data, nullptr);
    // An open input without a buffer stops the run with an exception.
    expectThrowWithText<TOLVA::COMMON::QimInvalidParameterException>([&] { network.evaluate(); }, "Invalid input tensor");

    // A zero dimension is refused like a negative one, and the check after the loop shows that a
    // refused reshape leaves the input without a buffer.
    for (const std::vector<long>& bad : {std::vector<long>{1, 0}, std::vector<long>{-1, 3}}) {
        expectThrowWithText<TOLVA::COMMON::QimInvalidParameterException>([&] { network.reshapeTensor(x, bad); },
                                                                   "Shape values should be non negative");
    }
    EXPECT_EQ(x.data, nullptr);

    network.reshapeTensor(x, {1, 3});
    EXPECT_EQ(x.info.dims, (std::vector<long>{1, 3}));
    void* const buffer = x.data;
    ASSERT_NE(buffer, nullptr);
    // Repeating the same dimensions keeps the buffer, so pointers taken earlier stay valid.
    network.reshapeTensor(x, {1, 3});
    EXPECT_EQ(x.data, buffer);

    write(x, {1.f, -2.f, 0.25f});
    network.evaluate();
    EXPECT_EQ(y.info.dims, (std::vector<long>{1, 3}));
    EXPECT_EQ(y.info.precision, TensorPrecision::Float32);
    EXPECT_EQ(read(y), (std::vector<float>{3.f, -3.f, 1.5f}));

    // Other dimensions may move the buffer, so the values are written again through x.data and no
    // address is compared.
    network.reshapeTensor(x, {1, 5});
    EXPECT_NE(x.data, nullptr);
    write(x, {0.f, 1.f, 2.f, 3.f, 4.f});
    network.evaluate();
    EXPECT_EQ(y.info.dims, (std::vector<long>{1, 5}));
    EXPECT_EQ(read(y), (std::vector<float>{1.f, 3.f, 5.f, 7.f, 9.f}));
}

// Dimensions set on an output last only until a run: {2, 2} gives way to the {1, 2} that follows
// from the input.
TEST(OnnxNetwork, ReshapesAnOutputUntilTheNextRunAndAcceptsNoDimensions) {
    OnnxExecutableNetwork network(runtimeFor("scale"));
    Tensor& x = network.getInputs().at(0);
    Tensor& y = network.getOutputs().at(0);
    network.reshapeTensor(y, {2, 2});
    EXPECT_EQ(y.info.dims, (std::vector<long>{2, 2}));
    EXPECT_NE(y.data, nullptr);

    network.reshapeTensor(x, {1, 2});
    write(x, {1.f, 2.f});
    network.evaluate();
    EXPECT_EQ(y.info.dims, (std::vector<long>{1, 2}));
    EXPECT_EQ(read(y), (std::vector<float>{3.f, 5.f}));

    // An empty list of dimensions is a scalar, which has one element and therefore still needs a
    // buffer.
    network.reshapeTensor(x, {});
    EXPECT_TRUE(x.info.dims.empty());
    EXPECT_NE(x.data, nullptr);
}

// The copy has the same name and contents but another address, and the reshape refuses it. Callers
// must pass the reference they got from getInputs or getOutputs. The network's own input stays
// unopened afterwards.
TEST(OnnxNetwork, RecognisesItsPortsByIdentityOnly) {
    OnnxExecutableNetwork network(runtimeFor("scale"));
    const Tensor copy = network.getInputs().at(0);
    expectThrowWithText<TOLVA::COMMON::QimInvalidParameterException>(
        [&] { network.reshapeTensor(copy, {1, 2}); }, "Tensor with name: \"x\" isn't available for reshape");
    EXPECT_EQ(network.getInputs().at(0).data, nullptr);
}

TEST(OnnxNetwork, PassesARecurrentStateBackThroughFixedPorts) {
    OnnxExecutableNetwork network(runtimeFor("recurrent"));
    auto& in = network.getInputs();
    auto& out = network.getOutputs();
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 2u);
    // Fixed ports have buffers and dimensions before any reshape or run.
    for (const Tensor* t : {&in[0], &in[1], &out[0], &out[1]}) {
        EXPECT_NE(t->data, nullptr) << t->getName();
        EXPECT_EQ(t->info.dims, (std::vector<long>{1, 4})) << t->getName();
    }
    EXPECT_EQ(out[1].getName(), "h_next");

    // y = x + h, h' = h / 2 + x, starting from h = 0.
    std::vector<float> h(4, 0.f);
    // In the first column x stays 2: h = 0 gives y = 2 and h' = 2, then y = 4 and h' = 3, then y =
    // 5 and h' = 3.5.
    const std::vector<float> x{2.f, -4.f, 8.f, 0.f};
    const std::vector<std::vector<float>> expected{{2, -4, 8, 0}, {4, -8, 16, 0}, {5, -10, 20, 0}};
    for (const auto& y : expected) {
        write(in[0], x);
        write(in[1], h);
        network.evaluate();
        EXPECT_EQ(read(out[0]), y);
        // The network does not carry the state over by itself; the caller copies it from the
        // output and writes it to the input before the next run.
        h = read(out[1]);
    }
    EXPECT_EQ(h, (std::vector<float>{3.5f, -7.f, 14.f, 0.f}));
}

// Runs write into the outputs' values: a warm run makes none. An output with an open
// dimension gets a value from its first run and a new one after an input reshape that
// changes dimensions.
TEST(OnnxNetwork, OutputsKeepTheirValuesFromRunToRun) {
    OnnxExecutableNetwork recurrent(runtimeFor("recurrent"));
    auto& out = recurrent.getOutputs();
    // Taken before the first run, so the loop also shows that the first run writes into the
    // buffers made with the network.
    const void* const opened[] = {out[0].data, out[1].data};
    write(recurrent.getInputs()[0], {1, 2, 3, 4});
    write(recurrent.getInputs()[1], {0, 0, 0, 0});
    for (int run = 0; run < 3; ++run) {
        recurrent.evaluate();
        EXPECT_EQ(out[0].data, opened[0]);
        EXPECT_EQ(out[1].data, opened[1]);
    }
    EXPECT_EQ(read(out[0]), (std::vector<float>{1, 2, 3, 4}));

    OnnxExecutableNetwork scale(runtimeFor("scale"));
    Tensor& x = scale.getInputs().at(0);
    Tensor& y = scale.getOutputs().at(0);
    scale.reshapeTensor(x, {1, 2});
    write(x, {1.f, 2.f});
    scale.evaluate();
    const void* const first = y.data;
    ASSERT_NE(first, nullptr);
    // Written before the reshape on purpose: the result {1, 9} shows that a reshape to the same
    // dimensions keeps the contents as well as the buffer.
    write(x, {0.f, 4.f});
    scale.reshapeTensor(x, {1, 2});  // the same dimensions: nothing changes
    scale.evaluate();
    EXPECT_EQ(y.data, first);
    EXPECT_EQ(read(y), (std::vector<float>{1.f, 9.f}));
    // Only dimensions and values are checked after this change, since an allocator may hand out
    // the same address again.
    scale.reshapeTensor(x, {1, 3});
    write(x, {1.f, 1.f, 1.f});
    scale.evaluate();
    EXPECT_EQ(y.info.dims, (std::vector<long>{1, 3}));
    EXPECT_EQ(read(y), (std::vector<float>{3.f, 3.f, 3.f}));
}

// NonZero's output follows the data, not the input's shape: the run that refuses the
// kept value is repeated with a fresh one, and every later run gets its own.
TEST(OnnxNetwork, OutputsWhoseShapesFollowTheDataGetAValuePerRun) {
    OnnxExecutableNetwork network(runtimeFor("nonzero"));
    Tensor& x = network.getInputs().at(0);
    Tensor& indices = network.getOutputs().at(0);
    // The indices are int64, so the float read of the fixtures would misread them.
    const auto readIndices = [&] {
        const auto* p = static_cast<const int64_t*>(indices.data);
        return std::vector<int64_t>(p, p + indices.info.totalNumberOfElements());
    };
    // The counts of nonzero elements run 1, 1, 3, 1, 2, so the output keeps its size once, grows,
    // shrinks and grows again while the input's shape stays the same. {1, 1, 0, 1} gives the
    // indices 0, 1, 3 and the dimensions {1, 3}.
    const std::vector<std::pair<std::vector<float>, std::vector<int64_t>>> runs = {
        {{1, 0, 0, 0}, {0}}, {{0, 0, 1, 0}, {2}}, {{1, 1, 0, 1}, {0, 1, 3}}, {{0, 1, 0, 0}, {1}}, {{0, 3, 0, 5}, {1, 3}}};
    for (const auto& [input, expected] : runs) {
        write(x, input);
        network.evaluate();
        EXPECT_EQ(indices.info.dims, (std::vector<long>{1, static_cast<long>(expected.size())}));
        EXPECT_EQ(indices.info.precision, TensorPrecision::Int64);
        EXPECT_EQ(readIndices(), expected);
    }
}

// Both networks are filled before either runs, so a shared buffer would show the second network's
// values in the first. The outputs are 1 + 0 = 1 and 7 + 1 = 8, and the first input still holds
// its ones at the end.
TEST(OnnxNetwork, NetworksOnOneRuntimeKeepTheirOwnBuffers) {
    const auto runtime = runtimeFor("recurrent");
    OnnxExecutableNetwork first(runtime);
    OnnxExecutableNetwork second(runtime);
    EXPECT_NE(first.getInputs()[0].data, second.getInputs()[0].data);
    write(first.getInputs()[0], {1, 1, 1, 1});
    write(first.getInputs()[1], {0, 0, 0, 0});
    write(second.getInputs()[0], {7, 7, 7, 7});
    write(second.getInputs()[1], {1, 1, 1, 1});
    first.evaluate();
    second.evaluate();
    EXPECT_EQ(read(first.getOutputs()[0]), (std::vector<float>(4, 1.f)));
    EXPECT_EQ(read(second.getOutputs()[0]), (std::vector<float>(4, 8.f)));
    EXPECT_EQ(read(first.getInputs()[0]), (std::vector<float>(4, 1.f)));
}

// Every element type with a precision, in both directions: the ports' declared types,
// the reshaped inputs' new values and the types of the values a run produces.
TEST(OnnxNetwork, MapsEveryElementTypeToItsPrecision) {
    // The key is the type part of a port's name; the value is the expected precision and the bytes
    // per element.
    const std::map<std::string, std::pair<TensorPrecision, size_t>> types{
        {"float16", {TensorPrecision::Float16, 2}}, {"float", {TensorPrecision::Float32, 4}},
        {"double", {TensorPrecision::Float64, 8}},  {"int8", {TensorPrecision::Int8, 1}},
        {"int16", {TensorPrecision::Int16, 2}},     {"int32", {TensorPrecision::Int32, 4}},
        {"int64", {TensorPrecision::Int64, 8}},     {"uint8", {TensorPrecision::UInt8, 1}},
        {"uint16", {TensorPrecision::UInt16, 2}},   {"uint32", {TensorPrecision::UInt32, 4}},
        {"uint64", {TensorPrecision::UInt64, 8}},
    };
    OnnxExecutableNetwork network(runtimeFor("types"));
    auto& in = network.getInputs();
    auto& out = network.getOutputs();
    ASSERT_EQ(in.size(), types.size());
    ASSERT_EQ(out.size(), types.size());
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(in[i].data, nullptr);
        // Input names have three characters before the type and output names four, hence substr(3)
        // here and substr(4) below.
        const std::string type = in[i].getName().substr(3);
        ASSERT_TRUE(types.count(type)) << in[i].getName();
        EXPECT_EQ(in[i].info.precision, types.at(type).first) << type;
        // Inputs and outputs are paired by index, so the model must list both in the same order of
        // types.
        EXPECT_EQ(out[i].info.precision, types.at(type).first) << type;
        network.reshapeTensor(in[i], {3});
        const size_t bytes = 3 * types.at(type).second;
        // The bytes start at the port's index, so neighbouring ports hold different patterns: port
        // 2 gets 2, 3, 4 and so on. A value taken from the wrong port would show.
        for (size_t b = 0; b < bytes; ++b) static_cast<uint8_t*>(in[i].data)[b] = static_cast<uint8_t>(b + i);
    }
    network.evaluate();
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& [precision, size] = types.at(out[i].getName().substr(4));
        EXPECT_EQ(out[i].info.precision, precision) << out[i].getName();
        EXPECT_EQ(out[i].info.dims, (std::vector<long>{3})) << out[i].getName();
        // The model passes its inputs through, and bytes are compared because the patterns need
        // not be meaningful numbers of the type.
        EXPECT_EQ(std::memcmp(out[i].data, in[i].data, 3 * size), 0) << out[i].getName();
    }
}

// The refusal is a std::out_of_range from making the network, not one of the Qim exceptions. The
// use count of 1 shows that the failed constructor gave back its share of the runtime.
TEST(OnnxNetwork, RefusesPortsOfTypesWithoutAPrecision) {
    for (const char* kind : {"bool", "string"}) {
        const auto runtime = runtimeFor(kind);
        EXPECT_THROW(OnnxExecutableNetwork network(runtime), std::out_of_range) << kind;
        EXPECT_EQ(runtime.use_count(), 1) << kind;
    }
}

TEST(OnnxNetwork, ResetIsNotImplemented) {
    OnnxExecutableNetwork network(runtimeFor("recurrent"));
    expectThrowWithText<TOLVA::COMMON::QimRuntimeErrorException>([&] { network.reset(); },
                                                           "OnnxExecutableNetwork::reset: Not implemented");
}

// The file, line and function are compared as fixed strings, so the assertion has to go on
// reporting exactly these values when the code around it moves.
TEST(OnnxNetwork, AMissingRuntimeIsABrokenInvariant) {
    try {
        OnnxExecutableNetwork network(nullptr);
        FAIL() << "no exception";
    } catch (const TOLVA::COMMON::QimAssertException& e) {
        EXPECT_EQ(e.getInfo().message, "OnnxExecutableNetwork::OnnxExecutableNetwork: Invalid ONNX runtime pointer");
        EXPECT_EQ(e.getInfo().file, "onnx_executable_network");
        EXPECT_EQ(e.getInfo().line, "17");
        EXPECT_EQ(e.getInfo().function, "OnnxExecutableNetwork");
    }
}
