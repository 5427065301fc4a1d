// The walk over a model's bytes that runs before ONNX Runtime sees them, over the
// generated models in both formats ONNX Runtime reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "OnnxFixtures.h"
#include "inference/onnxruntime/OnnxGraphScan.h"

using TOLVA::INFER::scanGraph;
using onnx_fixture::modelBytes;

// Each refused shape is found, with the node's (or tensor's) name, in every format the
// model exists in, also inside an If branch; graphs without one pass, subgraphs at the
// depth bound included.
TEST(OnnxGraphScan, RefusesGraphsWithoutABoundInEitherFormat) {
    const auto steps = [](const char* op, const char* node) {
        return std::string("the graph holds the ") + op + " node \"" + node + "\", whose number of steps has no bound";
    };
    struct Row {
        const char* kind;
        const char* format;
        std::optional<std::string> refusal;
    };
    const Row rows[] = {
        {"gate_loop", ".ort", steps("Loop", "steps")},
        {"gate_loop", ".onnx", steps("Loop", "steps")},
        {"gate_nested_loop", ".ort", steps("Loop", "inner")},
        {"gate_nested_loop", ".onnx", steps("Loop", "inner")},
        {"gate_scan", ".ort", steps("Scan", "steps")},
        {"gate_scan", ".onnx", steps("Scan", "steps")},
        {"gate_sequence_map", ".onnx", steps("SequenceMap", "steps")},
        {"gate_self_call", ".onnx", "the model-local function \"echo\" calls itself through the node \"again\""},
        {"gate_if_5", ".onnx", "the node \"if5\" holds subgraphs nested deeper than 4 levels"},
        {"gate_external", ".onnx", "the tensor \"scale\" is stored as external data, outside the model"},
        {"gate_if_4", ".ort", std::nullopt},
        {"gate_if_4", ".onnx", std::nullopt},
        {"scale", ".ort", std::nullopt},
        {"recurrent", ".onnx", std::nullopt},
        {"types", ".ort", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.kind) + row.format);
        const auto bytes = modelBytes(row.kind, row.format);
        const auto scan = scanGraph(bytes->data(), bytes->size());
        EXPECT_TRUE(scan.readable);
        EXPECT_EQ(scan.refusal, row.refusal);
    }
    // ONNX Runtime turns SequenceMap into a Loop when it converts the model.
    const auto converted = modelBytes("gate_sequence_map", ".ort");
    EXPECT_TRUE(scanGraph(converted->data(), converted->size()).refusal);
}

// Every cut of a model is walked within its bytes (the sanitizers see each read), and a
// cut flatbuffer is unreadable rather than a graph without loops.
TEST(OnnxGraphScan, CutModelsAreReadWithinTheirBytes) {
    for (const char* format : {".ort", ".onnx"}) {
        const auto bytes = modelBytes("gate_nested_loop", format);
        for (size_t n = 0; n < bytes->size(); ++n) {
            const auto scan = scanGraph(bytes->data(), n);
            if (std::string(format) == ".ort" && n >= 8) {
                EXPECT_TRUE(!scan.readable || scan.refusal) << n;
            }
        }
    }
    EXPECT_TRUE(scanGraph(nullptr, 0).readable);
}
