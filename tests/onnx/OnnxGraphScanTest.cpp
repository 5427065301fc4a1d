// The walk that looks for Loop nodes in a model's bytes, over the generated models in
// both formats ONNX Runtime reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "OnnxFixtures.h"
#include "inference/onnxruntime/OnnxGraphScan.h"

using TOLVA::INFER::scanForLoops;
using onnx_fixture::modelBytes;

// A Loop is found by its name in either format, also inside an If branch; graphs
// without one pass.
TEST(OnnxGraphScan, FindsLoopNodesInEitherFormat) {
    struct Row {
        const char* kind;
        const char* format;
        std::optional<std::string> loop;
    };
    for (const Row& row : {Row{"gate_loop", ".ort", "steps"}, Row{"gate_loop", ".onnx", "steps"},
                           Row{"gate_nested_loop", ".ort", "inner"}, Row{"gate_nested_loop", ".onnx", "inner"},
                           Row{"scale", ".ort", std::nullopt}, Row{"recurrent", ".onnx", std::nullopt},
                           Row{"types", ".ort", std::nullopt}}) {
        SCOPED_TRACE(std::string(row.kind) + row.format);
        const auto bytes = modelBytes(row.kind, row.format);
        const auto scan = scanForLoops(bytes->data(), bytes->size());
        EXPECT_TRUE(scan.readable);
        EXPECT_EQ(scan.loop, row.loop);
    }
}

// Every cut of a model is walked within its bytes (the sanitizers see each read), and a
// cut flatbuffer is unreadable rather than a graph without loops.
TEST(OnnxGraphScan, CutModelsAreReadWithinTheirBytes) {
    for (const char* format : {".ort", ".onnx"}) {
        const auto bytes = modelBytes("gate_nested_loop", format);
        for (size_t n = 0; n < bytes->size(); ++n) {
            const auto scan = scanForLoops(bytes->data(), n);
            if (std::string(format) == ".ort" && n >= 8) {
                EXPECT_TRUE(!scan.readable || scan.loop) << n;
            }
        }
    }
    EXPECT_TRUE(scanForLoops(nullptr, 0).readable);
}
