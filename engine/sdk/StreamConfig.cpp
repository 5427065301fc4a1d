/*
 * Rejects a stream descriptor whose frame duration or sampling rate is not one of the declared
 * enumerators, so that frame lengths are computed from known values only.
 */
#include "sdk/StreamConfig.h"

#include "common/QimException.h"

namespace TOLVA::Audio {

namespace {

// Positions reported in the messages of this file, kept stable for log readers.
constexpr const char* kFile = "tolva_audio_stream_config";
constexpr int kDurationLine = 69;
constexpr int kRateLine = 82;

// An enum class object can hold other int32_t values, such as 25 after a cast. Such a value
// matches no case, leaves the switch and gives false.
bool isAcceptedDuration(FrameDuration d) {
    switch (d) {
        case FrameDuration::Ms10:
        case FrameDuration::Ms15:
        case FrameDuration::Ms20:
        case FrameDuration::Ms30:
        case FrameDuration::Ms32:
        case FrameDuration::Ms40:
            return true;
    }
    return false;
}

bool isAcceptedRate(SamplingRate r) { return isSupportedSamplingRate(static_cast<int64_t>(r)); }

}  // namespace

void validateStreamDescriptor(const StreamDescriptor& descriptor) {
    if (!isAcceptedDuration(descriptor.frameDuration)) {
        throw COMMON::QimException("Wrong input frame duration.", kFile, kDurationLine, "validateStreamDescriptor");
    }
    if (!isAcceptedRate(descriptor.samplingRate)) {
        throw COMMON::QimException("Wrong input sampling rate.", kFile, kRateLine, "validateStreamDescriptor");
    }
}

}  // namespace TOLVA::Audio
