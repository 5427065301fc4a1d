#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The plain types of the session facade, also seen by the bridge's callers.
namespace Tolva::AudioSdk {

// Each enumerator's value is the rate in hertz.
enum class SamplingRate : int32_t {
    Hz8000 = 8000,
    Hz16000 = 16000,
    Hz24000 = 24000,
    Hz32000 = 32000,
    Hz44100 = 44100,
    Hz48000 = 48000,
    Hz88200 = 88200,
    Hz96000 = 96000,
};

// Each enumerator's value is the duration in milliseconds.
enum class FrameDuration : int32_t {
    Ms10 = 10,
    Ms15 = 15,
    Ms20 = 20,
    Ms30 = 30,
    Ms32 = 32,
};

// One model, by file or by bytes in memory (the bytes are never copied).
struct ModelInfo {
    std::wstring path;
    const uint8_t* blob = nullptr;
    size_t blobSize = 0;
};

struct NcSessionConfig {
    SamplingRate inputSamplingRate = SamplingRate::Hz48000;
    FrameDuration inputFrameDuration = FrameDuration::Ms10;
    SamplingRate outputSamplingRate = SamplingRate::Hz48000;
    const ModelInfo* model = nullptr;          // required
    bool statsEnabled = false;                 // compute and publish statistics on every frame
    const ModelInfo* ringtoneModel = nullptr;  // non-null: ringtone-exclusive mode
};

struct PerFrameStats {
    uint8_t voiceLevel = 0;
    uint8_t noiseLevel = 0;
    int32_t csdVerdict = 0;
};

}  // namespace Tolva::AudioSdk
