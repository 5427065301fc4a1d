/*
 * Prepares what a noise-cancellation processor needs before its first frame: the engine the model
 * asks for, a loader for the classic engine's configuration, and the sample counts of its chain.
 * The functions hold no state, but makeNcParams needs a configuration that a loader has already
 * read. Model bytes and model path are alternative sources, and the same test picks between them
 * in both opening steps.
 */
#include "audio/frame_processors/nc/NcProcessorSetup.h"

#include <cstdint>
#include <exception>

#include "audio/FrameArithmetic.h"
#include "modelfile/TivBlobLoader.h"
#include "modelfile/TivConfigReader.h"

namespace TOLVA::Audio::NoiseCancellation {

namespace {

// Signed 32-bit settings widen with their sign, as the geometry has always done.
uint64_t widen(int32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }

}  // namespace

bool readIsDeepFilterNet(const Configuration& configuration) {
    // Only the engine choice is needed here, so no contained file is read.
    const auto loader = hasModelBytes(configuration)
                            ? std::make_unique<TivReader::TivBlobLoader>(configuration.modelData,
                                                                         configuration.modelDataSize, false)
                            : std::make_unique<TivReader::TivBlobLoader>(configuration.modelPath, false);
    const TivReader::TivConfigReader reader(loader->getMainConfig());
    // The try covers the flag lookup alone. The container is opened before it, so a model that
    // cannot be opened is reported to the caller and not mistaken for one without the flag.
    try {
        return reader.getFrameProcessorConfig().at("isDeepFilterNet").get<bool>();
    } catch (const std::exception&) {
        // Older models carry no flag (or another type under it): the classic engine.
        return false;
    }
}

std::unique_ptr<NcConfigLoader> openNcConfigLoader(const Configuration& configuration) {
    if (hasModelBytes(configuration)) {
        return std::make_unique<NcConfigLoader>(configuration.modelData, configuration.modelDataSize);
    }
    return std::make_unique<NcConfigLoader>(configuration.modelPath);
}

Manipulators::Params makeNcParams(const StreamDescriptor& descriptor, const Configuration& configuration,
                                  const NCConfiguration& ncConfig) {
    using Audio::Manipulators::calcDelay;
    using Audio::Manipulators::getSampleCount;
    Manipulators::Params p;
    p.inputRate = widen(static_cast<int32_t>(descriptor.samplingRate));
    p.inputDurationMs = widen(static_cast<int32_t>(descriptor.frameDuration));
    p.inputSamples = getSampleCount(p.inputDurationMs, p.inputRate);
    p.workingRate = widen(ncConfig.workingSampleRate);
    p.workingDurationMs = widen(ncConfig.workingFrameDuration);
    p.workingSamples = getSampleCount(p.workingDurationMs, p.workingRate);
    p.outputRate = widen(configuration.outputSamplingRate);
    // Output length is taken over the input's duration, so a frame covers the same time going in
    // and coming out even when the rates differ.
    p.outputSamples = getSampleCount(p.inputDurationMs, p.outputRate);
    p.outputDurationMs = p.inputDurationMs;
    // One input frame counted at the working rate; workingSamples above counts the model's own
    // frame, whose duration may differ.
    p.workingSamplesPerInput = getSampleCount(p.inputDurationMs, p.workingRate);
    p.delay = calcDelay(p.inputDurationMs, p.workingDurationMs, p.workingRate);
    return p;
}

}  // namespace TOLVA::Audio::NoiseCancellation
