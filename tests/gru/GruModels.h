/*
 * Draws weight sets for the GRU kinds and computes, in double, what one frame through them must
 * give. A make function fills a model from a seed, its writer turns the same data into weight
 * records for the engine, and the matching step function runs that data on the reference side, so
 * both sides start from identical numbers. The caller owns the state vector and passes it to every
 * step, starting from zeros for a new network. The kinds differ in how the gate mixes old and new
 * state and in which value feeds the later layers.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "GruFixtures.h"

// Random, consistent weight sets of each architecture, kept as plain data for the
// reference computations. S state values, U features per frame.
namespace gru_test {

struct DenseList {
    std::vector<MatrixData> weights;
    std::vector<std::vector<float>> biases;
    void add(Random& rnd, size_t rows, size_t cols) {
        weights.push_back(rnd.matrix(rows, cols));
        biases.push_back(rnd.values(cols, 0.3f));
    }
};

struct Dense {
    MatrixData weight;
    std::vector<float> bias;
    Dense() = default;
    // Members are initialised in declaration order, so the weight is drawn before the bias.
    Dense(Random& rnd, size_t rows, size_t cols) : weight(rnd.matrix(rows, cols)), bias(rnd.values(cols, 0.3f)) {}
    Vec operator()(const Vec& x) const { return lin(x, weight, bias); }
};

// Modify (version "0.0.5"), layer-norm ("0.0.6") and modify-VAD ("VAD_0.0.1") share these names.
struct ModifyModel {
    size_t s = 3, u = 2, outputs = 4;
    std::string version = "0.0.5";
    Dense gate, reset;
    DenseList linear, nonLinear;
    std::vector<std::vector<float>> gainLin, biasLin, gainNon, biasNon;

    // hidden layers: hidden; output layer: the last nonLinear matrix (linear gets a
    // matching unused S-row entry).
    static ModifyModel make(uint32_t seed, size_t hidden, bool withNorm = false, size_t features = 2,
                            size_t outputCount = 4) {
        ModifyModel m;
        m.u = features;
        m.outputs = outputCount;
        Random rnd(seed);
        m.gate = Dense(rnd, m.s + m.u, m.s);
        m.reset = Dense(rnd, m.s + m.u, m.s);
        for (size_t i = 0; i < hidden; ++i) {
            // Only the first layer sees state and features together. With s = 3, u = 2 and hidden
            // = 2 the non-linear matrices are 5 x 3, 3 x 3 and, for the output, 3 x 4.
            const size_t rows = i == 0 ? m.s + m.u : m.s;
            m.linear.add(rnd, rows, m.s);
            m.nonLinear.add(rnd, rows, m.s);
            if (withNorm) {
                m.gainLin.push_back(rnd.values(m.s));
                m.biasLin.push_back(rnd.values(m.s));
                m.gainNon.push_back(rnd.values(m.s));
                m.biasNon.push_back(rnd.values(m.s));
            }
        }
        // Without hidden layers the output matrix reads the joined state and features directly, so
        // it needs 5 rows instead of 3.
        const size_t lastRows = hidden == 0 ? m.s + m.u : m.s;
        m.linear.add(rnd, m.s, m.outputs);
        m.nonLinear.add(rnd, lastRows, m.outputs);
        return m;
    }

    WeightWriter writer() const {
        WeightWriter w;
        // The tag is read when the writer is made, so a test may change version after make and
        // before this call.
        w.addString("Version", version)
            .addMatrices("WeightLinear", linear.weights)
            .addFloatVectors("BaesLinear", linear.biases)
            .addMatrices("WeightNonLinear", nonLinear.weights)
            .addFloatVectors("BaesNonLinear", nonLinear.biases)
            .addMatrix("WeightGRU", gate.weight)
            .addFloats("BaesGRU", gate.bias);
        // Empty unless make was asked for norms and had at least one hidden layer; the four lists
        // are filled together, so testing one is enough.
        if (!gainLin.empty()) {
            w.addFloatVectors("GainLinearNorm", gainLin)
                .addFloatVectors("BiasLinearNorm", biasLin)
                .addFloatVectors("GainNonLinearNorm", gainNon)
                .addFloatVectors("BiasNonLinearNorm", biasNon);
        }
        w.addMatrix("WeightGRU_reset", reset.weight).addFloats("BiasGRU_reset", reset.bias);
        return w;
    }
};

// Modify-VAD: K linear matrices (the last one of one column is the output layer), as
// many non-linear ones (the last gives the state size).
inline ModifyModel makeVadModel(uint32_t seed, size_t hidden, size_t features) {
    ModifyModel m;
    m.u = features;
    m.version = "VAD_0.0.1";
    Random rnd(seed);
    m.gate = Dense(rnd, m.s + m.u, m.s);
    m.reset = Dense(rnd, m.s + m.u, m.s);
    for (size_t i = 0; i < hidden; ++i) {
        const size_t rows = i == 0 ? m.s + m.u : m.s;
        m.linear.add(rnd, rows, m.s);
        m.nonLinear.add(rnd, rows, m.s);
    }
    // One column gives the single output value. The outputs field keeps its default here, and
    // vadStep does not read it.
    m.linear.add(rnd, hidden == 0 ? m.s + m.u : m.s, 1);
    m.nonLinear.add(rnd, m.s, 1);
    return m;
}

// Each matrix of the layer-norm cell is replaced by two smaller ones through a width of inner: the
// 5 x 3 gate becomes 5 x 2 followed by 2 x 3. No activation sits between the two, and each has its
// own bias.
struct SepDenseModel {
    size_t s = 3, u = 2, inner = 2, outputs = 4;
    Dense gate1, gate2, reset1, reset2, last;
    DenseList lin1, lin2, non1, non2;
    std::vector<std::vector<float>> gainLin, biasLin, gainNon, biasNon;

    static SepDenseModel make(uint32_t seed, size_t hidden) {
        SepDenseModel m;
        Random rnd(seed);
        m.gate1 = Dense(rnd, m.s + m.u, m.inner);
        m.gate2 = Dense(rnd, m.inner, m.s);
        m.reset1 = Dense(rnd, m.s + m.u, m.inner);
        m.reset2 = Dense(rnd, m.inner, m.s);
        for (size_t i = 0; i < hidden; ++i) {
            const size_t rows = i == 0 ? m.s + m.u : m.s;
            m.lin1.add(rnd, rows, m.inner);
            m.lin2.add(rnd, m.inner, m.s);
            m.non1.add(rnd, rows, m.inner);
            m.non2.add(rnd, m.inner, m.s);
            // The norm follows the second factor, so gains and biases have s values, not inner.
            m.gainLin.push_back(rnd.values(m.s));
            m.biasLin.push_back(rnd.values(m.s));
            m.gainNon.push_back(rnd.values(m.s));
            m.biasNon.push_back(rnd.values(m.s));
        }
        m.last = Dense(rnd, m.s, m.outputs);
        return m;
    }

    // skip: record names to leave out.
    WeightWriter writer(const std::vector<std::string>& skipped = {}) const {
        // Applies to the numbered group records, Wlast and Blast; the version, norm and reset
        // records are written whatever the list holds.
        auto skip = [&](const std::string& name) {
            return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
        };
        WeightWriter w;
        w.addString("Version", "0.0.7");
        auto group = [&](const std::string& k, const DenseList& l, const DenseList& n, const Dense& g) {
            if (!skip("WeightLinears" + k)) w.addMatrices("WeightLinears" + k, l.weights);
            if (!skip("BiasLinears" + k)) w.addFloatVectors("BiasLinears" + k, l.biases);
            if (!skip("WeightNonLinears" + k)) w.addMatrices("WeightNonLinears" + k, n.weights);
            if (!skip("BiasNonLinears" + k)) w.addFloatVectors("BiasNonLinears" + k, n.biases);
            if (!skip("WeightGRUs" + k)) w.addMatrix("WeightGRUs" + k, g.weight);
            if (!skip("BiasGRUs" + k)) w.addFloats("BiasGRUs" + k, g.bias);
        };
        group("1", lin1, non1, gate1);
        group("2", lin2, non2, gate2);
        w.addFloatVectors("BiasLinearNorm", biasLin)
            .addFloatVectors("BiasNonLinearNorm", biasNon)
            .addFloatVectors("GainLinearNorm", gainLin)
            .addFloatVectors("GainNonLinearNorm", gainNon)
            .addMatrix("WeightGRU_resets1", reset1.weight)
            .addFloats("BiasGRU_resets1", reset1.bias)
            .addMatrix("WeightGRU_resets2", reset2.weight)
            .addFloats("BiasGRU_resets2", reset2.bias);
        if (!skip("Wlast")) w.addMatrix("Wlast", last.weight);
        if (!skip("Blast")) w.addFloats("Blast", last.bias);
        return w;
    }
};

// Matrices here are stored outputs by inputs, the transpose of the other models, and are therefore
// evaluated with linT.
struct MiniModel {
    size_t s = 3, f = 2, h1 = 4, outputs = 2;
    TensorData gate, gateBias;
    std::vector<TensorData> weights, biases;

    static MiniModel make(uint32_t seed) {
        MiniModel m;
        Random rnd(seed);
        m.gate = rnd.tensor({m.s, m.s + m.f});
        m.gateBias = rnd.tensor({m.s});
        // Pairs of outputs and inputs: 3 x 5 for the candidate state, then 4 x 3, 3 x 4 and 2 x 3
        // for the three layers that lead to the output.
        const std::vector<std::pair<size_t, size_t>> shapes = {
            {m.s, m.s + m.f}, {m.h1, m.s}, {m.s, m.h1}, {m.outputs, m.s}};
        for (const auto& [out, in] : shapes) {
            m.weights.push_back(rnd.tensor({out, in}));
            m.biases.push_back(rnd.tensor({out}));
        }
        return m;
    }

    WeightWriter writer() const {
        WeightWriter w;
        w.addString("Version", "PNC_0.0.1")
            .addTensors("WeightLinear", weights)
            .addTensors("BaesLinear", biases)
            .addTensor("WeightGRU", gate)
            .addTensor("BaesGRU", gateBias);
        return w;
    }
};

// One reference step of each architecture; h is updated, the result returned.

// The residual cell's gate and its first `hidden` layers; returns the last activation.
inline Vec residualHidden(const ModifyModel& m, Vec& h, const Vec& u, size_t hidden) {
    const Vec v = concat(h, u);
    // The gate is computed from the state as it was before this frame, so it must come before the
    // loop that changes h.
    const Vec z = sigmoid(m.gate(v));
    Vec a = v;
    for (size_t i = 0; i < hidden; ++i) {
        a = reluAdd(lin(a, m.nonLinear.weights[i], m.nonLinear.biases[i]),
                    lin(a, m.linear.weights[i], m.linear.biases[i]));
        // Here the gate weighs the new value: z = 0.25, a = 2 and h = 1 give 0.25 * 2 + 0.75 * 1 =
        // 1.25. The mix goes only into the state; the next layer still reads the unmixed a. With
        // no hidden layer the state never changes.
        if (i == 0) h = blend(z, a, h);
    }
    return a;
}

inline Vec modifyStep(const ModifyModel& m, Vec& h, const Vec& u, Vec* lastHidden = nullptr) {
    // The last non-linear matrix is the output layer, so it is not counted as hidden.
    const size_t hidden = m.nonLinear.weights.size() - 1;
    const Vec a = residualHidden(m, h, u, hidden);
    if (lastHidden) *lastHidden = a;
    return sigmoid(lin(a, m.nonLinear.weights[hidden], m.nonLinear.biases[hidden]));
}

inline double vadStep(const ModifyModel& m, Vec& h, const Vec& u) {
    // Counted from the linear list, because this kind takes its output from the last linear
    // matrix. The result is returned raw, without a sigmoid.
    const size_t hidden = m.linear.weights.size() - 1;
    const Vec a = residualHidden(m, h, u, hidden);
    return lin(a, m.linear.weights[hidden], m.linear.biases[hidden])[0];
}

inline Vec layerNormStep(const ModifyModel& m, Vec& h, const Vec& u, Vec* lastHidden = nullptr) {
    const Vec v = concat(h, u);
    const Vec z = sigmoid(m.gate(v));
    const Vec r = sigmoid(m.reset(v));
    // The reset gate scales only the state part; the features enter the first layer unchanged. The
    // gates themselves were computed from the unscaled state.
    Vec a = concat(mult(h, r), u);
    const size_t hidden = m.nonLinear.weights.size() - 1;
    for (size_t i = 0; i < hidden; ++i) {
        const Vec n = norm(lin(a, m.nonLinear.weights[i], m.nonLinear.biases[i]), m.gainNon[i], m.biasNon[i]);
        const Vec l = norm(lin(a, m.linear.weights[i], m.linear.biases[i]), m.gainLin[i], m.biasLin[i]);
        a = reluAdd(n, l);
        if (i == 0) {
            // The gate weighs the old state here, the reverse of the residual cell: z = 0.25, h =
            // 1 and a = 2 give 0.25 * 1 + 0.75 * 2 = 1.75. The later layers then continue from the
            // mixed state, not from the raw activation.
            h = blend(z, h, a);
            a = h;
        }
    }
    if (lastHidden) *lastHidden = a;
    return sigmoid(lin(a, m.nonLinear.weights[hidden], m.nonLinear.biases[hidden]));
}

inline Vec sepDenseStep(const SepDenseModel& m, Vec& h, const Vec& u) {
    const Vec v = concat(h, u);
    const Vec z = sigmoid(m.gate2(m.gate1(v)));
    const Vec r = sigmoid(m.reset2(m.reset1(v)));
    Vec a = concat(mult(h, r), u);
    for (size_t i = 0; i < m.non1.weights.size(); ++i) {
        // Both factors are applied before the norm, so the mean and deviation are taken over the s
        // results of the second one.
        const Vec n = norm(lin(lin(a, m.non1.weights[i], m.non1.biases[i]), m.non2.weights[i], m.non2.biases[i]),
                           m.gainNon[i], m.biasNon[i]);
        const Vec l = norm(lin(lin(a, m.lin1.weights[i], m.lin1.biases[i]), m.lin2.weights[i], m.lin2.biases[i]),
                           m.gainLin[i], m.biasLin[i]);
        a = reluAdd(n, l);
        if (i == 0) {
            h = blend(z, h, a);
            a = h;
        }
    }
    return sigmoid(m.last(a));
}

// x: state then features; the state part is updated.
inline Vec miniStep(const MiniModel& m, Vec& x) {
    const Vec z = sigmoid(linT(x, m.gate, m.gateBias));
    Vec g(m.s);
    // The part of the old state that is kept. It is used twice: as input to the candidate and as a
    // term of the new state.
    for (size_t i = 0; i < m.s; ++i) g[i] = (1 - z[i]) * x[i];
    const Vec c = tanhv(linT(concat(g, Vec(x.begin() + static_cast<long>(m.s), x.end())), m.weights[0], m.biases[0]));
    // With z = 0.25, old state 2 and c = 0.4, g is 1.5 and the new state 0.1 + 1.5 = 1.6. The
    // features behind the state are left for the caller to replace.
    for (size_t i = 0; i < m.s; ++i) x[i] = c[i] * z[i] + g[i];
    // The output layers read the candidate c, not the new state just stored in x.
    return sigmoid(linT(relu(linT(relu(linT(c, m.weights[1], m.biases[1])), m.weights[2], m.biases[2])),
                        m.weights[3], m.biases[3]));
}

}  // namespace gru_test
