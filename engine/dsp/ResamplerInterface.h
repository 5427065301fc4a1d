#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace TOLVA::DSP {

// One sample-rate converter with a fixed factor. Callers feed frames of one fixed
// length and receive frames of one fixed length.
class ResamplerInterface {
public:
    // Passed through to the implementation; values above VeryHigh are rejected.
    enum Quality : unsigned { VeryLow = 0, Low = 1, Medium = 2, High = 3, VeryHigh = 4 };

    virtual ~ResamplerInterface() = default;
    virtual bool enabledResample() const = 0;
    virtual bool reset() = 0;
    // Converts one frame; out is resized to the fixed output length. Returns the
    // number of samples the converter delivered in this call (0 or less: failure).
    virtual int resample(const std::vector<float>& in, std::vector<float>& out) = 0;
    virtual int resample(const float* in, size_t inLength, float* out, size_t outCapacity) = 0;
    virtual int getQuality(Quality quality) = 0;

    // The fixed output length of frames of inLength samples converted from inRate to
    // outRate: inLength x outRate / inRate, truncated, in integer arithmetic. Callers
    // pass frame lengths for the rates, so a frame of inRate samples becomes exactly
    // outRate (a product with the factor in floating point may fall one short).
    static size_t frameLength(size_t inLength, size_t inRate, size_t outRate) {
        if (inRate == 0) {
            return 0;
        }
        const unsigned __int128 product = static_cast<unsigned __int128>(inLength) * outRate;
        return static_cast<size_t>(product / inRate);
    }

    static std::unique_ptr<ResamplerInterface> getInstance(size_t inRate, size_t outRate, int channels,
                                                           Quality quality);
    static void shortToFloat(const std::vector<short>& in, std::vector<float>& out);
    static void floatToShort(const std::vector<float>& in, std::vector<short>& out);
};

}  // namespace TOLVA::DSP
