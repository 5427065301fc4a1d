/*
 * Builds a detector from a model container and then turns each stream frame into one handler call
 * with a probability. Construction loads the settings, checks those that sizes depend on, derives
 * the sample counts in params and joins the prepare stages and the cleaner into one chain.
 * process() checks the frame against these counts and sends it through the chain on the caller's
 * thread. The cleaner keeps state between calls, so frames must arrive in stream order. The
 * factories at the end create the float and short forms behind the common processor interface.
 */
#include "audio/frame_processors/ringtone/RingtoneDetectionProcessor.h"

#include <optional>
#include <utility>

#include "audio/AudioChains.h"
#include "audio/FrameArithmetic.h"
#include "audio/ModelGeometry.h"
#include "audio/frame_processors/ringtone/RingtoneConfigLoader.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionManipulators.h"
#include "audio/frame_processors/ringtone/RingtoneMainCleaner.h"
#include "common/Assert.h"
#include "common/QimException.h"

namespace TOLVA::Audio::RingtoneDetection {

template <typename T>
Processor<T>::Processor(const StreamDescriptor& descriptor, const Configuration& configuration,
                        std::shared_ptr<ResultHandler> resultHandler)
    : FrameProcessorWithStreamDescriptor<T, StreamDescriptor>(descriptor), handler(std::move(resultHandler)) {
    // Every processed frame goes to the handler; without one there is nowhere to report.
    if (!handler) {
        throw COMMON::QimInvalidParameterException("Ringtone: Processor<StreamDataType>::Processor: Invalid result handler.");
    }
    // Comes after the handler check, so an empty handler is refused before a model is loaded.
    initProcessor(descriptor, configuration);
}

template <typename T>
void Processor<T>::initProcessor(const StreamDescriptor& descriptor, const Configuration& configuration) {
    std::unique_ptr<RingtoneConfigLoader> loader;
    // The pointer alone decides the source. Bytes with size 0 are an error and do not fall back to
    // the path, while a null pointer selects the path whatever blobSize says.
    if (configuration.blob != nullptr) {
        if (configuration.blobSize == 0) {
            throw COMMON::QimInvalidConfigurationException(
                "Ringtone: Processor<StreamDataType>::initProcessor: Invalid config blob size.");
        }
        loader = std::make_unique<RingtoneConfigLoader>(configuration.blob, configuration.blobSize);
    } else {
        loader = std::make_unique<RingtoneConfigLoader>(configuration.modelPath);
    }
    loader->read();
    const auto [ringtoneConfiguration, networkConfiguration] = loader->getConfigs();

    // The working rate sizes the input resampler and every buffer: only rates of the
    // working range. Negative durations would wrap into huge sample counts.
    using Manipulators::kRingtoneModel;
    requireWorkingRate(kRingtoneModel, "workingSampleRate", int64_t{ringtoneConfiguration.workingSampleRate});
    // Zero is refused along with negative values, since an analysis frame needs samples. The check
    // must stand before the casts to size_t below.
    if (ringtoneConfiguration.workingFrameDuration < 1) {
        refuseModel(kRingtoneModel, "workingFrameDuration " + std::to_string(ringtoneConfiguration.workingFrameDuration) +
                                        " ms is not a frame duration.");
    }

    using Audio::Manipulators::calcDelay;
    using Audio::Manipulators::getSampleCount;
    // Two frame lengths meet here: the stream's, at the input rate, and the model's analysis
    // frame, at the working rate. A 10 ms stream frame at 48000 Hz holds 480 samples and becomes
    // 160 at a working rate of 16000 Hz; the analysis frame may be longer than that, as the
    // cleaner collects samples across calls.
    const auto frameMs = static_cast<size_t>(descriptor.frameDuration);
    const auto inputRate = static_cast<size_t>(descriptor.samplingRate);
    const auto workingRate = static_cast<size_t>(ringtoneConfiguration.workingSampleRate);
    const auto workingMs = static_cast<size_t>(ringtoneConfiguration.workingFrameDuration);
    params.inputRate = inputRate;
    params.inputSamples = getSampleCount(frameMs, inputRate);
    params.inputDurationMs = frameMs;
    params.workingRate = workingRate;
    params.workingSamples = getSampleCount(workingMs, workingRate);
    params.workingDurationMs = workingMs;
    params.workingSamplesPerInput = getSampleCount(frameMs, workingRate);
    params.delay = calcDelay(frameMs, params.workingDurationMs, params.workingRate);
    // Must be caught here: the cleaner's own check takes zero to mean that no frames of fixed size
    // are fed, and would let it through.
    if (params.workingSamplesPerInput == 0) {
        refuseModel(kRingtoneModel, "stream frames of " + std::to_string(frameMs) + " ms hold no sample at " +
                                        std::to_string(workingRate) + " Hz.");
    }

    // The cleaner keeps its hop buffer, feature history and energy ring: nothing that
    // is not finite may reach them.
    auto prepare = Audio::Manipulators::getAudioPrepareManipulator<std::vector<T>, std::vector<float>,
                                                                   Audio::Manipulators::NonFinite::Replace>(
        params.inputSamples, params.workingSamplesPerInput);
    // Building the cleaner checks the remaining settings and loads the network, so this is where
    // an unfit model makes construction fail.
    auto cleaner =
        RingtoneDetectionManipulators::getMainCleanerManipulator(params, ringtoneConfiguration, networkConfiguration);
    chain = prepare.then(cleaner);
}

template <typename T>
void Processor<T>::process(const std::vector<T>& frame) {
    // The prepare stages were sized for exactly this count. A shorter, longer or empty frame
    // throws before the chain runs, so the cleaner's state stays as it was.
    if (frame.size() != params.inputSamples) {
        throw COMMON::QimInvalidParameterException("Ringtone: Processor<StreamDataType>::process: Invalid input frame size.");
    }
    const std::optional<float> probability = chain.call(frame);
    // Empty does not mean "no ringtone" or "too few samples": when a frame completes no hop, the
    // cleaner repeats its last probability, which starts at 0.
    if (!probability) {
        COMMON::handleAssert("Ringtone: Processor<StreamDataType>::process: Invalid manipulator.",
                             "tolva_ringtonedetectionprocessor", 77, "process");
    }
    // One call per frame, however many hops the frame completed; with several, the value is that
    // of the last hop.
    handler->handle(*probability);
}

// These match the extern template declarations in the header. A further sample type would need a
// line in both places as well as a factory.
template class Processor<float>;
template class Processor<short>;

}  // namespace TOLVA::Audio::RingtoneDetection

namespace TOLVA {

namespace {

// Returns the base type, so code that uses the factories needs only the processor interface.
template <typename T>
std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>> makeRingtoneProcessor(
    const Audio::StreamDescriptor& descriptor, const Audio::RingtoneDetection::Configuration& configuration,
    std::shared_ptr<Audio::RingtoneDetection::ResultHandler> handler) {
    // A failing construction frees what it built and lets the exception through.
    return std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>>(
        new Audio::RingtoneDetection::Processor<T>(descriptor, configuration, std::move(handler)));
}

}  // namespace

// The macro supplies the whole signature, including the parameter names descriptor, configuration
// and handler used in the body.
TOLVA_DECLARE_RINGTONE_PROCESSOR_FACTORY(float) {
    (void)sdkConfig;
    return makeRingtoneProcessor<float>(descriptor, configuration, std::move(handler));
}

TOLVA_DECLARE_RINGTONE_PROCESSOR_FACTORY(short) {
    (void)sdkConfig;
    return makeRingtoneProcessor<short>(descriptor, configuration, std::move(handler));
}

}  // namespace TOLVA
