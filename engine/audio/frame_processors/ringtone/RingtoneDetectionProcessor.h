#pragma once

#include <memory>
#include <vector>

#include "audio/Manipulator.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionTypes.h"
#include "audio/frame_processors/ringtone/RingtoneParams.h"
#include "sdk/FrameProcessor.h"
#include "sdk/FrameProcessorFactory.h"
#include "sdk/SdkConfig.h"
#include "sdk/StreamConfig.h"

namespace TOLVA::Audio::RingtoneDetection {

// Estimates per input frame the probability that a ringtone is present and hands it
// to its handler; produces no audio. Reads its model container and loads its
// network while it is built.
template <typename T>
class Processor : public FrameProcessorWithStreamDescriptor<T, StreamDescriptor> {
public:
    Processor(const StreamDescriptor& descriptor, const Configuration& configuration,
              std::shared_ptr<ResultHandler> handler);

    // One input frame: prepare stages, then the cleaner; one handler call.
    void process(const std::vector<T>& frame) override;

    const Manipulators::Params& getParams() const { return params; }

private:
    void initProcessor(const StreamDescriptor& descriptor, const Configuration& configuration);

    std::shared_ptr<ResultHandler> handler;
    Manipulators::Params params;
    ManipulatorChain<float, std::vector<T>> chain;
};

extern template class Processor<float>;
extern template class Processor<short>;

}  // namespace TOLVA::Audio::RingtoneDetection

namespace TOLVA {

#define TOLVA_DECLARE_RINGTONE_PROCESSOR_FACTORY(T)                                                                  \
    template <>                                                                                                      \
    std::shared_ptr<FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>>                                  \
    createFrameProcessor<T, Audio::StreamDescriptor, Audio::RingtoneDetection::Configuration,                        \
                         Audio::RingtoneDetection::ResultHandler>(                                                   \
        const SdkConfig& sdkConfig, const Audio::StreamDescriptor& descriptor,                                       \
        const Audio::RingtoneDetection::Configuration& configuration,                                                \
        std::shared_ptr<Audio::RingtoneDetection::ResultHandler> handler)

// A new, disabled ringtone detection processor; the SDK configuration is not used.
TOLVA_DECLARE_RINGTONE_PROCESSOR_FACTORY(float);
TOLVA_DECLARE_RINGTONE_PROCESSOR_FACTORY(short);

}  // namespace TOLVA
