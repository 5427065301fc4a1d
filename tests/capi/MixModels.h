#pragma once

// The three kinds of model a host meets, as files: the classic cleaner on the native
// demo network, the classic cleaner on an ONNX gate network, and the deep filter.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demomodel/DemoModel.h"
#include "dfnet/DfModelContainer.h"
#include "support/TempDir.h"
#include "tivbuild/ContainerWriter.h"

namespace tolva_test {

inline std::vector<uint8_t> bytesOfFile(const std::filesystem::path& p) {
    const std::string s = readFile(p);
    return {s.begin(), s.end()};
}

inline void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    writeFile(p, std::string(bytes.begin(), bytes.end()));
}

// The demo's classic document (80 bands) with `network` (of `engineType`, "NATIVE" or
// "ONNX") stored under the uid `uid`.
inline std::vector<uint8_t> classicContainerOf(std::vector<uint8_t> network, const std::string& uid,
                                               const std::string& engineType) {
    namespace demo = tolva_tools::demo;
    const demo::DemoModelOptions options;
    EXPECT_EQ(demo::demoGeometry(options).bandWidths.size(), 80u) << "the networks are 80 bands wide";
    nlohmann::json main = demo::demoMainConfiguration(uid);
    main["inferConfigs"][0]["engType"] = engineType;
    tolva_tools::ContainerSpec spec;
    spec.configText = main.dump();
    const std::string fp = demo::demoFrameProcessorDocument(options).dump();
    spec.files.push_back({main["frameProcessorConfig"]["files"][0]["fileUid"].get<std::string>(),
                          std::vector<uint8_t>(fp.begin(), fp.end())});
    spec.files.push_back({uid, std::move(network)});
    return tolva_tools::buildContainer(spec, std::nullopt);
}

// The demo's classic document with an ONNX network of `modelsDir` (80 bands wide, by
// default the gate, in either model format) in place of the native one.
inline std::vector<uint8_t> onnxClassicContainer(const std::filesystem::path& modelsDir,
                                                 const std::string& network = "onnx_gate.ort") {
    return classicContainerOf(bytesOfFile(modelsDir / network), "onnx-gate", "ONNX");
}

struct MixModels {
    std::filesystem::path native;   // classic cleaner, native GRU network
    std::filesystem::path onnx;     // classic cleaner, ONNX network
    std::filesystem::path deepFilter;
    std::vector<std::string> all() const { return {native.string(), onnx.string(), deepFilter.string()}; }
};

// Writes the three models into `dir`, under names the plugin accepts.
inline MixModels writeMixModels(const std::filesystem::path& dir, const std::filesystem::path& demoModel,
                                const std::filesystem::path& modelsDir) {
    std::filesystem::create_directories(dir / "native");
    std::filesystem::create_directories(dir / "onnx");
    MixModels m{dir / "native" / "noisefilter-a.tiv", dir / "onnx" / "noisefilter-a.tiv", dir / "voicefilter-b.tiv"};
    std::filesystem::copy_file(demoModel, m.native);
    writeBytes(m.onnx, onnxClassicContainer(modelsDir));
    writeBytes(m.deepFilter,
               dfnet_test::dfModelContainer(dfnet_test::ModelShape{}, bytesOfFile(modelsDir / "df_fixture.ort")));
    return m;
}

}  // namespace tolva_test
