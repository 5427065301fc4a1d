/*
 * Tests the layer classes built on Tensor: a linear layer, three activations and a sequence that
 * passes one layer's output to the next. Expected values come from a double-precision affine
 * function plus hand-applied activations. Much of the code is about ownership: the linear layer
 * refers to the caller's weights, so those tensors must outlive it, while activations given an
 * rvalue work in the caller's buffer and pass it on. A probe layer that counts calls shows where a
 * sequence stops when a layer throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MlopsTestSupport.h"
#include "mlops/layers/Activations.h"
#include "mlops/layers/Linear.h"
#include "mlops/layers/Sequential.h"

using namespace mlops_test;
using TOLVA::COMMON::QimException;
using TOLVA::COMMON::QimInvalidParameterException;
using TOLVA::nn::Layer;
using TOLVA::nn::Linear;
using TOLVA::nn::Relu;
using TOLVA::nn::Sequential;
using TOLVA::nn::Sigmoid;
using TOLVA::nn::Tanh;

namespace {

std::vector<double> affine(const Tensor& w, const Tensor& b, const std::vector<double>& x) {
    const size_t out = w.getShape()[0];
    const size_t in = w.getShape()[1];
    std::vector<double> y(out);
    for (size_t o = 0; o < out; ++o) {
        // An empty bias tensor stands for no bias. Weights are [out, in] in row-major order, so
        // row o starts at o * in.
        double sum = b.empty() ? 0.0 : b.data()[o];
        for (size_t i = 0; i < in; ++i) {
            sum += double(w.data()[o * in + i]) * x[i];
        }
        y[o] = sum;
    }
    return y;
}

// Counts its calls and fails on demand, to see which layers of a sequence ran.
class ProbeLayer : public Layer {
public:
    explicit ProbeLayer(bool fail) : fail(fail) {}
    using Layer::forward;
    // An overload declared here hides the base class's other forward forms, so the
    // using-declaration above is needed to keep them callable on a ProbeLayer.
    Tensor forward(const Tensor& x) const override {
        // Counted before the throw, so a failing layer still shows one call.
        ++calls;
        if (fail) {
            throw QimInvalidParameterException("probe failure");
        }
        return x;
    }
    mutable int calls = 0;

private:
    bool fail;
};

}  // namespace

TEST(LinearLayer, ComputesWxPlusB) {
    const Tensor w = randomTensor({4, 6}, 111);
    const Tensor b = randomTensor({4}, 112);
    const Tensor noBias;
    const Tensor x = randomTensor({6}, 113);
    const std::vector<double> xd(x.data().begin(), x.data().end());
    expectNear(Linear(w, b).forward(x), {4}, affine(w, b, xd), 1e-5);
    expectNear(Linear(w, noBias).forward(x), {4}, affine(w, noBias, xd), 1e-5);
    // A single-row matrix is accepted too and keeps its rank: {1, 6} in, {1, 4} out.
    expectNear(Linear(w, b).forward(Tensor(x.data(), {1, 6})), {1, 4}, affine(w, b, xd), 1e-5);

    // The rvalue form only reads its argument.
    Tensor moved = x;
    expectNear(Linear(w, b).forward(std::move(moved)), {4}, affine(w, b, xd), 1e-5);
    EXPECT_EQ(moved.data(), x.data());

    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { Linear(w, b).forward(randomTensor({5}, 1)); }),
              "validateLinearInput: Invalid input shape.");
}

TEST(LinearLayer, RefersToTheCallersTensors) {
    Tensor w({1, 2, 3, 4}, {2, 2});
    const Tensor b({0, 0}, {2});
    const Linear layer(w, b);
    w.data()[0] = 10.0f;
    // The weight changed after construction is the one used: 10 * 1 + 2 * 0 = 10 and 3 * 1 + 4 * 0
    // = 3.
    EXPECT_EQ(layer.forward(Tensor({1, 0}, {2})).data(), (std::vector<float>{10, 3}));
}

TEST(LinearLayer, ConstructorChecksInOrder) {
    struct Case {
        const char* what;
        Tensor weight;
        Tensor bias;
        std::string message;
    };
    // The first row breaks both rank rules, and its expected text shows that the weight is checked
    // before the bias. In the last row the bias has 3 values for 2 weight rows.
    const std::vector<Case> cases = {
        {"1-D weight", randomTensor({4}, 1), randomTensor({2, 2}, 2), "Linear: weights tensor must be 2D."},
        {"3-D weight", randomTensor({2, 2, 1}, 1), randomTensor({2}, 2), "Linear: weights tensor must be 2D."},
        {"2-D bias", randomTensor({2, 3}, 1), randomTensor({2, 1}, 2), "Linear: Bias tensor must be 1D."},
        {"bias length", randomTensor({2, 3}, 1), randomTensor({3}, 2), "Linear: Weights and bias tensor shapes do not match."},
    };
    for (const auto& c : cases) {
        const std::string text = messageOf<QimException>([&] { Linear(c.weight, c.bias); });
        // rfind with position 0 tests for a prefix. Only the start and the end of the text are
        // compared, so whatever stands between them may vary.
        EXPECT_EQ(text.rfind("QIM exception was thrown in file tolva_ml_linear_layer:", 0), 0u) << c.what << text;
        const std::string tail = "\nFunction: Linear\nMessage: " + c.message;
        // Must be fatal: with a shorter text the subtraction below would wrap and substr would
        // throw.
        ASSERT_GE(text.size(), tail.size()) << c.what;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.what;
    }
}

TEST(ActivationLayers, RvalueInPlaceConstCopy) {
    const Relu relu;
    Tensor x({-1.0f, 0.0f, 2.0f}, {3});
    const Tensor original = x;
    // Taken before the move, since comparing addresses is what proves that the storage was handed
    // over.
    const float* buffer = x.data().data();
    const Tensor y = relu.forward(std::move(x));
    EXPECT_EQ(y.data(), (std::vector<float>{0, 0, 2}));
    EXPECT_EQ(y.data().data(), buffer);  // worked in place, no element copy
    EXPECT_TRUE(x.empty());              // NOLINT(bugprone-use-after-move): moved-from by design

    EXPECT_EQ(relu.forward(original).data(), (std::vector<float>{0, 0, 2}));
    EXPECT_EQ(original.data(), (std::vector<float>{-1, 0, 2}));

    const Tensor z({0.0f, 1.0f}, {1, 2});
    EXPECT_EQ(Sigmoid().forward(z).data()[0], 0.5f);
    EXPECT_NEAR(Sigmoid().forward(z).data()[1], 1.0 / (1.0 + std::exp(-1.0)), 1e-7);
    EXPECT_NEAR(Tanh().forward(Tensor(z)).data()[1], std::tanh(1.0), 1e-7);
    EXPECT_EQ(Tanh().forward(z).getShape(), (ShapeType{1, 2}));
}

TEST(SequentialLayer, RunsLayersInOrder) {
    const Tensor w1 = randomTensor({5, 3}, 121);
    const Tensor b1 = randomTensor({5}, 122);
    const Tensor w2 = randomTensor({2, 5}, 123);
    const Tensor b2 = randomTensor({2}, 124);
    const auto relu = std::make_shared<Relu>();
    const Sequential net({std::make_shared<Linear>(w1, b1), relu, std::make_shared<Linear>(w2, b2),
                          std::make_shared<Sigmoid>()});
    const Tensor x = randomTensor({3}, 125);
    // The reference stays in double from layer to layer, so it adds no single-precision rounding
    // of its own to the comparison.
    std::vector<double> h = affine(w1, b1, std::vector<double>(x.data().begin(), x.data().end()));
    for (double& v : h) {
        v = v > 0 ? v : 0;
    }
    std::vector<double> expected = affine(w2, b2, h);
    for (double& v : expected) {
        v = 1.0 / (1.0 + std::exp(-v));
    }
    expectNear(net.forward(x), {2}, expected, 1e-6);
    expectNear(net.forward(Tensor(x)), {2}, expected, 1e-6);
}

TEST(SequentialLayer, EmptyAndMoveOnlyChains) {
    const Tensor x = randomTensor({2, 3}, 131);
    const Sequential none({});
    // With no layers the sequence returns its input unchanged; the rvalue form below must also
    // keep the same buffer.
    EXPECT_EQ(none.forward(x).data(), x.data());
    Tensor moved = x;
    const float* buffer = moved.data().data();
    const Tensor same = none.forward(std::move(moved));
    EXPECT_EQ(same.data(), x.data());
    EXPECT_EQ(same.data().data(), buffer);

    // Activations hand one buffer along the whole chain.
    const Sequential activations({std::make_shared<Relu>(), std::make_shared<Sigmoid>(), std::make_shared<Tanh>()});
    Tensor input = x;
    buffer = input.data().data();
    const Tensor out = activations.forward(std::move(input));
    EXPECT_EQ(out.data().data(), buffer);
    EXPECT_EQ(out.getShape(), (ShapeType{2, 3}));
}

TEST(SequentialLayer, FailureStopsTheChain) {
    const auto first = std::make_shared<ProbeLayer>(false);
    const auto failing = std::make_shared<ProbeLayer>(true);
    const auto last = std::make_shared<ProbeLayer>(false);
    const Sequential net({first, failing, last});
    // The exception must come through the sequence with its type and text; the counts 1, 1, 0 then
    // show that the layer after the failing one did not run.
    EXPECT_EQ(messageOf<QimInvalidParameterException>([&] { net.forward(randomTensor({2}, 1)); }), "probe failure");
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(last->calls, 0);
}
