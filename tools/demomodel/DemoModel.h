#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A small demonstration model container for the classic noise-cancellation engine.
// There are no trained weights: the network is set by hand to act as a spectral
// gate. Per band it gives sigmoid(slope * (log band energy - threshold) / spread),
// so bands clearly above the threshold pass and quiet noise is pulled down; the
// recurrent state never changes the result.
namespace tolva_tools::demo {

struct DemoModelOptions {
    int32_t workingRate = 16000;  // Hz; 20 ms analysis frames, 10 ms hops
    // Per-bin noise level, as a sample standard deviation at 16-bit scale, at which
    // the band gain is one half. Bands with less energy than this are attenuated.
    float gateLevel = 2000.0f;
    float slope = 2.5f;  // steepness of the gate per unit of natural-log energy
};

// The geometry every part of the container agrees on.
struct DemoGeometry {
    int32_t frameSamples;  // N: 20 ms at the working rate
    int32_t step;          // N / 2
    int32_t filterStart;   // first spectrum bin in the band (DC is left out)
    int32_t filterEnd;     // N / 2 + 1
    int32_t compressRate;
    std::vector<int32_t> bandWidths;  // bins summed into each network feature
};

// Throws std::invalid_argument for a rate whose geometry the cleaner cannot use.
DemoGeometry demoGeometry(const DemoModelOptions& options);

// The frame-processor document of the noise-cancellation engine.
nlohmann::json demoFrameProcessorDocument(const DemoModelOptions& options);

// The native weight record of the gate network (modify kind).
std::vector<uint8_t> demoGateWeights(const DemoModelOptions& options);

// The main configuration naming the documents below; the network file is stored
// under networkFileUid.
nlohmann::json demoMainConfiguration(const std::string& networkFileUid);

// The whole container, plain (no entry encrypted).
std::vector<uint8_t> buildDemoContainer(const DemoModelOptions& options);
// The same container with another frame-processor document (tests give it broken ones).
std::vector<uint8_t> buildDemoContainer(const DemoModelOptions& options, const nlohmann::json& frameProcessorDocument);

// A plain container with the frame-processor document and the given native weight
// record as its network.
std::vector<uint8_t> buildNativeContainer(const nlohmann::json& frameProcessorDocument, std::vector<uint8_t> weights);

}  // namespace tolva_tools::demo
