#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TOLVA::Audio::RingtoneDetection {

// What a ringtone detection processor is built from. Non-null model bytes win over
// the path.
struct Configuration {
    std::wstring modelPath;
    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
};

// Receives the ringtone probability of every processed frame, on the processing thread.
class ResultHandler {
public:
    virtual void handle(float probability) = 0;
    virtual ~ResultHandler() = default;
};

}  // namespace TOLVA::Audio::RingtoneDetection
