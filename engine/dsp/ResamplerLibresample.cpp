#include "dsp/ResamplerLibresample.h"

#include <libresample.h>

#include <algorithm>
#include <array>
#include <climits>

#include "common/QimException.h"

namespace TOLVA::DSP {

namespace {

using COMMON::QimException;

// libresample's high-quality flag per quality level.
constexpr std::array<int, 5> kQualityFlags{0, 0, 1, 1, 1};

int getQualityAsInt(ResamplerInterface::Quality quality) {
    if (static_cast<unsigned>(quality) >= kQualityFlags.size()) {
        throw QimException("Invalid resampler quality", "tolva_dsp_resampler_libresample", 29, "getQualityAsInt");
    }
    return kQualityFlags[quality];
}

// libresample counts samples in int; longer buffers are offered only in part.
int toSampleCount(size_t length) { return static_cast<int>(std::min<size_t>(length, INT_MAX)); }

}  // namespace

ResamplerLibresample::ResamplerLibresample(size_t inRate_, size_t outRate_, int /*channels*/, Quality quality)
    : inRate(inRate_), outRate(outRate_), qualityFlag(getQualityAsInt(quality)) {
    if (inRate == 0 || outRate == 0) {
        throw COMMON::QimInvalidParameterException(
            "ResamplerLibresample::ResamplerLibresample: Input and output rates must be greater than zero");
    }
    factor = static_cast<double>(outRate) / static_cast<double>(inRate);
    open();
}

ResamplerLibresample::~ResamplerLibresample() {
    if (handle != nullptr) {
        resample_close(handle);
    }
}

void ResamplerLibresample::open() {
    handle = resample_open(qualityFlag, factor, factor);
    if (handle == nullptr) {
        throw COMMON::QimInitializationException(
            "ResamplerLibresample::open: libresample could not be opened for this conversion factor");
    }
}

bool ResamplerLibresample::enabledResample() const { return factor != 1.0; }

bool ResamplerLibresample::reset() {
    resample_close(handle);
    handle = nullptr;
    open();
    carry = 0;
    firstCall = true;
    work.clear();
    return true;
}

int ResamplerLibresample::getQuality(Quality quality) { return getQualityAsInt(quality); }

int ResamplerLibresample::resample(const float* in, size_t inLength, float* out, size_t outCapacity) {
    const int n = toSampleCount(inLength);
    const int m = toSampleCount(outCapacity);
    int used = 0;
    int produced = 0;
    if (handle == nullptr) {  // only after a failed reopen in reset()
        return 0;
    }
    for (;;) {
        int taken = 0;
        // libresample does not write to its input; its interface just lacks the const.
        const int delivered = resample_process(handle, factor, const_cast<float*>(in) + used, n - used, 0, &taken,
                                               out + produced, m - produced);
        if (delivered < 0) {
            break;
        }
        used += taken;
        produced += delivered;
        if (delivered == 0 && (used == n || taken == 0)) {
            // All input taken and drained, or no progress at all (output room full):
            // another call would change nothing.
            break;
        }
    }
    return produced;
}

void ResamplerLibresample::keepInWork(int from, int count) {
    std::copy(work.begin() + from, work.begin() + from + count, work.begin());
}

int ResamplerLibresample::resample(const std::vector<float>& in, std::vector<float>& out) {
    if (factor == 1.0) {
        out = in;
        return static_cast<int>(in.size());
    }
    const int length = static_cast<int>(frameLength(in.size(), inRate, outRate));
    work.resize(static_cast<size_t>(margin) + static_cast<size_t>(length));
    out.resize(static_cast<size_t>(length));

    // carry <= margin always holds, so the room below is never negative.
    const int produced = resample(in.data(), in.size(), work.data() + carry, work.size() - static_cast<size_t>(carry));

    if (firstCall) {
        if (produced <= 0) {
            // Nothing to fix the latency on yet: stay before the first call.
            std::fill(out.begin(), out.end(), 0.0F);
            return produced;
        }
        firstCall = false;
        // Zeros stand for what libresample still holds back; one sample stays in
        // reserve. More than length + 1 samples leave the surplus in the carry.
        const int zeros = std::max(0, length - produced + 1);
        const int emitted = length - zeros;
        std::fill(out.begin(), out.begin() + zeros, 0.0F);
        std::copy(work.begin(), work.begin() + emitted, out.begin() + zeros);
        carry = produced - emitted;
        keepInWork(emitted, carry);
        return produced;
    }

    const int available = carry + produced;
    const int emitted = std::min(length, available);
    std::copy(work.begin(), work.begin() + emitted, out.begin());
    // A shortfall (never seen with fixed frame lengths) is padded with zeros rather
    // than letting the carry go negative.
    std::fill(out.begin() + emitted, out.end(), 0.0F);
    carry = available - emitted;
    keepInWork(emitted, carry);
    return produced;
}

}  // namespace TOLVA::DSP
