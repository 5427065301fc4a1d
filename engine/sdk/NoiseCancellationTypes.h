#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Types shared by the session facade (which writes them) and the
// noise-cancellation processors (which read them).
namespace TOLVA::Audio::NoiseCancellation {

struct Configuration {
    int32_t outputSamplingRate = 0;
    std::wstring modelPath;
    const uint8_t* modelData = nullptr;  // model container in memory, or null
    size_t modelDataSize = 0;
};

// Steers a processor for one frame.
struct PerFrameConfiguration {
    bool bypass = false;                       // output the frame without the noise mask
    bool skipStats = true;                     // compute no statistics for this frame
    bool backgroundSpeakerFixEnabled = false;  // classic cleaner only
    bool publishStats = false;                 // refresh the published statistics
    float suppressionLevel = 100.0f;           // percent, 100 = full suppression
};

class PerFrameConfigurationSupplier {
public:
    using value_type = PerFrameConfiguration;
    virtual value_type supply() const = 0;
    virtual ~PerFrameConfigurationSupplier() = default;
};

// Statistics of one frame; all zero unless the frame was asked for statistics.
struct Stats {
    uint8_t voiceLevel = 0;  // 0..100
    uint8_t noiseLevel = 0;  // 0..100
    int32_t csdVerdict = 0;  // 0 no classifier, 1 probability above 0.5, 2 otherwise
    int32_t talkTimeMs = 0;
    std::array<uint32_t, 4> noiseIntensityTimeMs{};  // per noise intensity 0..3
    std::array<int32_t, 3> csdTimeMs{};              // above 0.5, 0..0.5, below 0
};

// The result of one frame: statistics, then the output frame at the output rate.
template <typename T>
struct Result {
    Stats stats;
    std::vector<T> frame;
};

// Receives the output frame alone.
template <typename T>
class ResultHandler {
public:
    using value_type = std::vector<T>;
    virtual void handle(value_type& frame) = 0;
    virtual ~ResultHandler() = default;
};

template <typename T>
class ResultHandlerWithStats {
public:
    using value_type = Result<T>;
    virtual void handle(value_type& result) = 0;
    virtual ~ResultHandlerWithStats() = default;
};

}  // namespace TOLVA::Audio::NoiseCancellation

namespace TOLVA::Audio::RTExclusiveNC {

struct Configuration {
    int32_t outputSamplingRate = 0;
    float ringtoneThreshold = 0.0f;  // ringtone probability above which a frame passes
    std::wstring ringtoneModelPath;
    std::wstring ncModelPath;
    const uint8_t* ringtoneModelData = nullptr;
    size_t ringtoneModelDataSize = 0;
    const uint8_t* ncModelData = nullptr;
    size_t ncModelDataSize = 0;
};

// The noise-cancellation value without `bypass`: the ringtone-exclusive processor
// decides that from its detector.
struct PerFrameConfiguration {
    bool skipStats = true;
    bool backgroundSpeakerFixEnabled = false;
    bool publishStats = false;
    float suppressionLevel = 100.0f;
};

class PerFrameConfigurationSupplier {
public:
    using value_type = PerFrameConfiguration;
    virtual value_type supply() const = 0;
    virtual ~PerFrameConfigurationSupplier() = default;
};

}  // namespace TOLVA::Audio::RTExclusiveNC
