#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "audio/Manipulator.h"
#include "audio/frame_processors/ringtone/RingtoneConfiguration.h"
#include "audio/frame_processors/ringtone/RingtoneMainCleaner.h"
#include "audio/frame_processors/ringtone/RingtoneParams.h"
#include "inference/ExecutableNetworkConfiguration.h"

namespace TOLVA::Audio::RingtoneDetection {

// The cleaner as the last stage of a detector chain: a working-rate frame in, the
// probability out.
class RingtoneDetectionManipulators {
public:
    struct CleanerStage {
        std::shared_ptr<Manipulators::MainCleaner> cleaner;
        std::optional<float> operator()(std::vector<float> frame) const { return cleaner->cleanNoise(frame); }
    };
    using CleanerManipulator = Manipulator<CleanerStage, CleanerStage, float, std::vector<float>>;

    // Builds the shared cleaner (which loads its network) and the stage holding it.
    static CleanerManipulator getMainCleanerManipulator(
        const Manipulators::Params& params, const RingtoneConfiguration& configuration,
        const std::shared_ptr<INFER::ExecutableNetworkConfiguration>& networkConfiguration);
};

}  // namespace TOLVA::Audio::RingtoneDetection
