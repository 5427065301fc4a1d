#include <algorithm>
#include <string>

#include "audio/frame_processors/nc/CleanerLimits.h"
#include "audio/frame_processors/nc/CleanerShared.h"
#include "audio/frame_processors/nc/MainCleaner.h"
#include "common/Assert.h"
#include "common/QimException.h"
#include "inference/NetworkPorts.h"

// The network half of a hop: band gains from the normalised features.
namespace TOLVA::Audio::NoiseCancellation::Manipulators {

namespace {

constexpr const char* kUnit = "tolva_nc_maincleaner";

void requireFloat32(const INFER::Tensor& port) {
    if (port.info.precision == INFER::TensorPrecision::Float16) {
        throw COMMON::QimRuntimeErrorException("FP16 models are not supported on this platform.");
    }
    if (port.info.precision != INFER::TensorPrecision::Float32) {
        throw COMMON::QimRuntimeErrorException("Noise cancelling networks only support float32 and float16 precisions.");
    }
}

// A port whose elements are exactly the gains of its second dimension.
bool holdsOneRow(const INFER::Tensor& port) {
    return port.info.dims.size() >= 2 && port.info.dims[1] >= 0 && !port.isDynamic() &&
           port.info.totalNumberOfElements() == port.info.dims[1];
}

}  // namespace

void MainCleaner::checkNetwork() {
    const auto refuse = [](const std::string& reason) { INFER::refuseNetwork(kNoiseCancellationModel, reason); };
    std::vector<INFER::Tensor>& inputs = network->getInputs();
    std::vector<INFER::Tensor>& outputs = network->getOutputs();
    if (!((inputs.size() == 1 && outputs.size() == 1) || (inputs.size() == 2 && outputs.size() == 2))) {
        refuse("the network has " + std::to_string(inputs.size()) + " inputs and " + std::to_string(outputs.size()) +
               " outputs, not one or two of each.");
    }
    if (inputs[0].info.name != "Input" || outputs[0].info.name != "Output") {
        refuse("the network's first ports are \"" + inputs[0].info.name + "\" and \"" + outputs[0].info.name +
               "\", not \"Input\" and \"Output\".");
    }
    requireFloat32(inputs[0]);
    INFER::fitInputPort(*network, 0, static_cast<size_t>(networkInputSize(config)), kNoiseCancellationModel);
    // A second input is a native network's own state, or else read but never written here.
    INFER::zeroInputsAfter(*network, 1, kNoiseCancellationModel);
    if (!outputs[0].isDynamic()) {
        requireFloat32(outputs[0]);
    }
    // Fewer gains would silence the bands past them, more would be dropped.
    INFER::fitOutputPort(*network, 0, static_cast<size_t>(featuresPerHop(config)), "gains", kNoiseCancellationModel);
    const INFER::Tensor& output = network->getOutputs()[0];
    if (!output.isDynamic() && !holdsOneRow(output)) {
        refuse("the network's output \"Output\" does not hold one row of gains.");
    }
}

bool MainCleaner::infer(std::vector<float>& work) {
    if (frozen) {
        return true;  // the zero features are the mask
    }
    if (skipCurrent) {
        work.assign(config.normalizationParams.weight_MU.size(), 1.0f);  // no suppression
        return true;
    }
    std::vector<INFER::Tensor>& inputs = network->getInputs();
    std::vector<INFER::Tensor>& outputs = network->getOutputs();
    if (!((inputs.size() == 1 && outputs.size() == 1) || (inputs.size() == 2 && outputs.size() == 2))) {
        COMMON::handleAssert("Invalid input sizes.", kUnit, 581, "infer");
    }
    if (inputs[0].info.name != "Input") {
        COMMON::handleAssert("Invalid input name.", kUnit, 584, "infer");
    }
    if (outputs[0].info.name != "Output") {
        COMMON::handleAssert("Invalid output name.", kUnit, 585, "infer");
    }
    if (inputs[0].isDynamic()) {
        reshapeDims.assign({1, static_cast<long>(work.size())});  // reused: no new vector per hop
        network->reshapeTensor(inputs[0], reshapeDims);
    }
    const INFER::Tensor& input = inputs[0];
    requireFloat32(input);
    // The ports come from the model file: write only what the input port holds.
    if (!work.empty() && (input.data == nullptr || input.isDynamic() ||
                          input.info.totalNumberOfElements() < static_cast<long>(work.size()))) {
        throw COMMON::QimRuntimeErrorException("MainCleaner::infer: The network's input port cannot hold the features.");
    }
    std::copy(work.begin(), work.end(), static_cast<float*>(input.data));
    network->evaluate();
    const INFER::Tensor& output = outputs[0];
    // Read only a port whose elements are exactly the hop's gains in its second
    // dimension: a run may still set the shape of an open output.
    if (!holdsOneRow(output) || static_cast<uint64_t>(output.info.dims[1]) != featuresPerHop(config) ||
        (output.info.dims[1] > 0 && output.data == nullptr)) {
        throw COMMON::QimRuntimeErrorException("MainCleaner::infer: The network's output port does not hold one row of gains.");
    }
    work.resize(static_cast<size_t>(output.info.dims[1]));
    requireFloat32(output);
    const auto* gains = static_cast<const float*>(output.data);
    // A gain that is not finite would reach every later sample through the smoothing.
    INFER::requireFiniteOutput(output, gains, work.size(), "MainCleaner::infer");
    std::copy(gains, gains + output.info.totalNumberOfElements(), work.begin());
    return true;
}

}  // namespace TOLVA::Audio::NoiseCancellation::Manipulators
