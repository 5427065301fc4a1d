/*
 * Exercises the steps that come before a GRU runtime can run: choosing a network kind from a
 * version string, turning weight and bias pairs into layers, and gathering weight records into
 * parameter sets. Models are written through a WeightWriter, loaded back, and handed to the
 * parameter sets as a raw pointer. Those sets refer to records inside the loaded weight, so the
 * owning pointer stays in scope while addresses are compared. Two lookup styles are contrasted:
 * lenient ones turn an absent record into an empty value, strict ones throw and name the record.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "GruModels.h"
#include "common/Assert.h"
#include "inference/networks/GruNetworkType.h"
#include "inference/networks/gru/GruExecutableNetworkRuntime.h"
#include "inference/networks/gru/GruModifyParams.h"
#include "inference/networks/gru/GruSepDenseParams.h"
#include "inference/networks/gru/mini/GruMiniParams.h"

using namespace gru_test;
using namespace TOLVA::INFER::GRU;
using TOLVA::Containers::Matrix;

namespace {

// Other exception types pass through and fail the test, and the marker returned when nothing is
// thrown can't match an expected message.
std::string logicError(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(GruNetworkKinds, VersionTagsSelectKindsExactly) {
    // The whole tag must match, case included: a trailing space in "0.0.5 " or a lower-case "pnc"
    // gives None, as does an empty tag.
    const std::vector<std::pair<std::string, NetworkType>> cases = {
        {"0.0.5", Modify},        {"0.0.6", LayerNorm},  {"VAD_0.0.2", LayerNorm},
        {"VAD_0.0.1", ModifyVad}, {"PNC_0.0.1", Mini},   {"PNC_0.0.1_fp16", MiniFp16},
        {"0.0.7", SepDense},      {"0.0.5 ", None},      {"pnc_0.0.1", None},
        {"", None},               {"0.0.8", None}};
    for (const auto& [tag, kind] : cases) EXPECT_EQ(getGruNetworkType(tag), kind) << "'" << tag << "'";
}

TEST(GruRuntimeBase, InitOperatorsAppendsOneLayerPerPairAndRefusesUnequalCounts) {
    std::vector<std::shared_ptr<TOLVA::nn::MlExtLayer>> layers;
    GruExecutableNetworkRuntime::initOperators({}, {}, layers);
    EXPECT_TRUE(layers.empty());

    std::vector<Matrix> weights;
    weights.emplace_back(2, 3, std::vector<float>{1, 2, 3, 4, 5, 6});
    const std::vector<std::vector<float>> biases = {{0.5f, 0.0f, -0.5f}};
    layers.push_back(nullptr);  // existing entries are kept
    GruExecutableNetworkRuntime::initOperators(weights, biases, layers);
    ASSERT_EQ(layers.size(), 2u);
    std::vector<float> out;
    // The input multiplies the matrix from the left, so its length is the row count. With {1, 1}
    // the column sums are 1+4, 2+5 and 3+6, and adding the biases gives 5.5, 7 and 8.5.
    layers[1]->forward({1.0f, 1.0f}, out);
    EXPECT_EQ(out, (std::vector<float>{5.5f, 7.0f, 8.5f}));

    try {
        GruExecutableNetworkRuntime::initOperators(weights, {}, layers);
        FAIL() << "no assertion";
    } catch (const TOLVA::COMMON::QimAssertException& e) {
        EXPECT_EQ(e.getInfo().message,
                  "GruExecutableNetworkRuntime: initOperators: weights and biases counts should be the same.");
        EXPECT_EQ(e.getInfo().file, "gru_executable_network_runtime");
        EXPECT_EQ(e.getInfo().function, "initOperators");
    }
    // The counts are compared before anything is appended, so the refused call leaves both earlier
    // entries in place.
    EXPECT_EQ(layers.size(), 2u);
}

TEST(GruParamsSets, LenientLookupsReferenceRecordsAndFallBackToEmptyValues) {
    const auto model = ModifyModel::make(1, 1);
    // Misspelt bias names and a gate stored with the wrong type count as missing.
    WeightWriter partial;
    partial.addString("Version", "0.0.5")
        .addMatrices("WeightLinear", model.linear.weights)
        .addFloatVectors("BiasLinear", model.linear.biases)
        .addFloatVectors("WeightGRU", {{1.0f}});
    const auto full = load(model.writer());
    const auto part = load(partial);

    const GruModifyParams a(full.get());
    const GruModifyParams b(full.get());
    EXPECT_EQ(&a.params.gruWeight, &full->getReference<Matrix>("WeightGRU"));
    EXPECT_EQ(&a.params.linearWeights, &b.params.linearWeights);  // shared, not copied
    EXPECT_EQ(&a.gruResetBias, &full->getReference<std::vector<float>>("BiasGRU_reset"));
    // The model was made without the third argument that the layer-norm tests set to true, so a
    // full set of records still has no gain norms.
    EXPECT_TRUE(a.linearGainNorms.empty());

    const GruModifyParams p(part.get());
    EXPECT_EQ(p.params.linearWeights.size(), model.linear.weights.size());
    EXPECT_TRUE(p.params.linearBiases.empty());
    EXPECT_EQ(p.params.gruWeight.rowSize(), 0u);
    EXPECT_TRUE(p.params.nonLinearWeights.empty());
    EXPECT_TRUE(p.gruResetBias.empty());
}

TEST(GruParamsSets, StrictLookupsReportTheFirstMissingOrMistypedName) {
    const auto model = SepDenseModel::make(2, 1);
    EXPECT_NO_THROW({
        const auto w = load(model.writer());
        GruSepDenseParams params(w.get());
        EXPECT_EQ(&params.lastWeight, &w->getReference<Matrix>("Wlast"));
        EXPECT_EQ(&params.group2.gruWeight, &w->getReference<Matrix>("WeightGRUs2"));
    });

    struct Case {
        std::vector<std::string> skipped;
        bool wlastAsVectors;
        std::string message;
    };
    // The first case puts "Wlast" back as float vectors, showing that a wrong type reads the same
    // as a missing name. The second lacks two records and reports "WeightGRUs2", so that name is
    // looked up before "Blast".
    const std::vector<Case> cases = {
        {{"Wlast"}, true, "ERROR DATA With Key: Wlastdoesn't exists"},
        {{"WeightGRUs2", "Blast"}, false, "ERROR DATA With Key: WeightGRUs2doesn't exists"},
        {{"BiasLinears1"}, false, "ERROR DATA With Key: BiasLinears1doesn't exists"},
    };
    for (const auto& c : cases) {
        WeightWriter writer = model.writer(c.skipped);
        if (c.wlastAsVectors) writer.addFloatVectors("Wlast", {{1.0f}});
        const auto w = load(writer);
        EXPECT_EQ(logicError([&] { GruSepDenseParams params(w.get()); }), c.message);
    }

    auto mini = MiniModel::make(3);
    WeightWriter writer;
    // Just "WeightGRU" has the wrong type here, a matrix where a tensor is wanted, so the error
    // can't come from the other three records.
    writer.addTensors("WeightLinear", mini.weights)
        .addTensors("BaesLinear", mini.biases)
        .addMatrix("WeightGRU", MatrixData{1, 1, {1.0f}})
        .addTensor("BaesGRU", mini.gateBias);
    const auto w = load(writer);
    EXPECT_EQ(logicError([&] { MINI::GruMiniParams params(w.get()); }), "ERROR DATA With Key: WeightGRUdoesn't exists");
}
