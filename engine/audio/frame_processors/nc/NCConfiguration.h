#pragma once

#include <cstdint>
#include <vector>

namespace TOLVA::Audio::NoiseCancellation {

// Spectrum rescaling and the analysed band.
struct RescaleRange {
    uint64_t filterRangeStart = 0;  // first analysed bin
    uint64_t filterRangeEnd = 0;    // one past the last analysed bin
    int32_t coefficientNumber = 0;  // length of the full mask, in bins
    float en = 0.0f;
    float ampl = 0.0f;
    bool rescale = false;
};

// Feature normalisation: means and standard deviations.
struct NormalizationParams {
    std::vector<float> weight_MU;
    std::vector<float> weight_SD;
};

struct EnergyThresholdCut {
    float cutRefEn = 0.0f;
    bool enable = false;
};

// Settings of one classifier network (VAD or CSD).
struct ClassifierConfig {
    EnergyThresholdCut energyThresholdCut;
    RescaleRange rescaleRange;
    NormalizationParams normalizationParams;
    int32_t workingSampleRate = 0;
    int32_t workingFrameDuration = 0;
    int32_t step = 0;
    int32_t compressRate = 0;
    float lpsEps = 0.0f;
    int32_t frameCount = 0;
};

// The classic cleaner's settings from the container's frame-processor document;
// fields carry the names of the document's keys.
struct NCConfiguration {
    struct VolumeUp {
        float perc = 0.0f;
        bool apply = false;
    };
    struct SkipFrame {
        float threshold = 0.0f;
        bool skip = false;
    };
    struct BackgroundSpeakerFix {
        float cutStartDB = 0.0f;
        float cutEndDB = 0.0f;
        float runFrameCount = 0.0f;
        int32_t runMinLen = 0;
        float utteranceLen = 0.0f;
        bool varWindMode = false;
    };
    struct ClipFix {
        bool apply = false;
        float point = 0.0f;
    };
    struct Pnc {
        float freezeLowEnThr = 0.0f;
        float freezeHighEnThr = 0.0f;
        float halfLifeInSec = 0.0f;
    };

    VolumeUp volumeUp;
    SkipFrame skipFrame;
    EnergyThresholdCut energyThresholdCut;
    RescaleRange rescaleRange;
    NormalizationParams normalizationParams;
    BackgroundSpeakerFix backgroundSpeakerFix;
    ClipFix clipFix;
    Pnc pnc;
    ClassifierConfig csdConfig;
    float csdRmPower = 2.0f;
    bool csdEnabled = false;
    ClassifierConfig vadConfig;
    bool vadEnabled = false;
    int32_t workingSampleRate = 0;
    int32_t workingFrameDuration = 0;
    int32_t step = 0;
    int32_t compressRate = 0;
    float lpsEps = 0.0f;
    int32_t frameCount = 0;
    bool smoothRmModify = false;
    bool highFreqSmooth = false;
    float smoothCoef = 0.0f;
    bool enableRmThreshold = false;
    float rmThreshold = 0.0f;
};

}  // namespace TOLVA::Audio::NoiseCancellation
