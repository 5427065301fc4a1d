/*
 * Supplies the factory that picks ResamplerLibresample as the converter, and the sample format
 * conversions, which resize out to match in.
 */
#include "dsp/ResamplerInterface.h"

#include <algorithm>

#include "dsp/ResamplerLibresample.h"
#include "dsp/SampleConversion.h"

namespace TOLVA::DSP {

std::unique_ptr<ResamplerInterface> ResamplerInterface::getInstance(size_t inRate, size_t outRate, int channels,
                                                                    Quality quality) {
    // A zero rate or an invalid quality makes the constructor throw, and the exception passes
    // through to the caller.
    return std::make_unique<ResamplerLibresample>(inRate, outRate, channels, quality);
}

void ResamplerInterface::shortToFloat(const std::vector<short>& in, std::vector<float>& out) {
    out.resize(in.size());
    // Changes the type but not the scale: 16384 becomes 16384.0f, not 0.5f.
    std::transform(in.begin(), in.end(), out.begin(), [](short s) { return static_cast<float>(s); });
}

void ResamplerInterface::floatToShort(const std::vector<float>& in, std::vector<short>& out) {
    out.resize(in.size());
    std::transform(in.begin(), in.end(), out.begin(), truncateToInt16);
}

}  // namespace TOLVA::DSP
