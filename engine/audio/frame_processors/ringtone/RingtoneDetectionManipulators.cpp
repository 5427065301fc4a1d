/*
 * Wraps a newly built cleaner in the stage that ends the detector's chain. Copies of the stage
 * share that cleaner, so its buffers and history carry on from frame to frame.
 */
#include "audio/frame_processors/ringtone/RingtoneDetectionManipulators.h"

namespace TOLVA::Audio::RingtoneDetection {

RingtoneDetectionManipulators::CleanerManipulator RingtoneDetectionManipulators::getMainCleanerManipulator(
    const Manipulators::Params& params, const RingtoneConfiguration& configuration,
    const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration) {
    auto cleaner = std::make_shared<Manipulators::MainCleaner>(params, configuration, networkConfiguration);
    return CleanerManipulator(CleanerStage{std::move(cleaner)}, std::nullopt);
}

}  // namespace TOLVA::Audio::RingtoneDetection
