// Kept apart from the processor so that code building a processor over a network of
// its own does not link the inference engine's network families.
#include "audio/frame_processors/nc/deep-filter-net/DfProcessor.h"

#include "inference/InferenceEngine.h"

namespace TOLVA::Audio::NoiseCancellation {

std::shared_ptr<INFER::IExecutableNetwork> loadDfNetworkFromInferenceEngine(
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& configuration) {
    return INFER::InferenceEngine::getInstance().loadNetwork(configuration);
}

DfProcessor::DfProcessor(const StreamDescriptor& descriptor, const Configuration& configuration)
    : DfProcessor(descriptor, configuration, &loadDfNetworkFromInferenceEngine) {}

}  // namespace TOLVA::Audio::NoiseCancellation
