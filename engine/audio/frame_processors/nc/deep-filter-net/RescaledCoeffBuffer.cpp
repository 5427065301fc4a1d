#include "audio/frame_processors/nc/deep-filter-net/RescaledCoeffBuffer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/Assert.h"
#include "common/QimException.h"

namespace TOLVA::Audio::NoiseCancellation {

namespace {
// The energy history belongs to the pre-processor's unit.
constexpr const char* kFile = "tolva_nc_df_preprocessor";
// Twice the unit roundoff of double: one addition or subtraction errs by at most
// half of this times its result.
constexpr double kRounding = 0x1p-52;
// Relative error bound above which the running sum is rebuilt; far below float
// rounding (2^-24), so the mean handed out is the exact one rounded to float.
constexpr double kTolerance = 0x1p-30;
}  // namespace

RescaledCoeffBuffer::RescaledCoeffBuffer(const RescaledCoeffParams& p) : params(p) {
    validate(params);
    ring.assign(params.maxBufferSize, 0.0f);
    count = params.initialBufferSize;
}

void RescaledCoeffBuffer::validate(const RescaledCoeffParams& params) {
    if (params.maxBufferSize == 0) {
        throw COMMON::QimInvalidParameterException(
            "RescaledCoeffBuffer::RescaledCoeffBuffer:: maxBufferSize should be >= 1.");
    }
    if (params.maxBufferSize < params.initialBufferSize) {
        throw COMMON::QimInvalidParameterException(
            "RescaledCoeffBuffer::RescaledCoeffBuffer: initialBufferSize should be <= than maxBufferSize.");
    }
    // The recording counter is taken modulo nCalculateSum.
    if (params.nCalculateSum == 0) {
        throw COMMON::QimInvalidParameterException(
            "RescaledCoeffBuffer::RescaledCoeffBuffer: nCalculateSum should be >= 1.");
    }
    if (params.maxBufferSize > kDfMaxEnergyBufferSize) {
        throw COMMON::QimInvalidParameterException(
            "RescaledCoeffBuffer::RescaledCoeffBuffer: maxBufferSize should be <= " +
            std::to_string(kDfMaxEnergyBufferSize) + ".");
    }
}

void RescaledCoeffBuffer::push(float energy) {
    const size_t n = count;
    if (n > params.maxBufferSize) {
        COMMON::handleAssert("bufferLen should be <= than maxBufferSize.", kFile, 110, "push");
    }
    if (n < params.initialBufferSize) {
        COMMON::handleAssert("bufferLen should be >= than initialBufferSize.", kFile, 111, "push");
    }
    if (sumCounter == 0) {
        rebuildSum();
    }
    if (n < params.maxBufferSize) {
        sum = sum + energy;
        ring[slot(count)] = energy;
        ++count;
        sumError += kRounding * sum;
    } else {
        // Full: the newest value takes the oldest one's slot.
        const float dropped = ring[oldest];
        ring[oldest] = energy;
        oldest = slot(1);
        const double rest = sum - dropped;
        sum = rest + energy;
        sumError += kRounding * (std::fabs(rest) + sum);
    }
    // Also true for a sum that rounding took to 0 or below.
    if (sumError > kTolerance * sum) {
        rebuildSum();
    }
    sumCounter = (sumCounter + 1) % params.nCalculateSum;
}

size_t RescaledCoeffBuffer::slot(size_t age) const {
    const size_t i = oldest + age;
    return i < ring.size() ? i : i - ring.size();
}

void RescaledCoeffBuffer::rebuildSum() {
    // Oldest first, in two runs of the ring, so the sum is the same as over a list.
    sum = 0.0;
    const size_t firstRun = std::min(count, ring.size() - oldest);
    for (size_t i = 0; i < firstRun; ++i) {
        sum += ring[oldest + i];
    }
    for (size_t i = 0; i < count - firstRun; ++i) {
        sum += ring[i];
    }
    // Summing n values that are not negative errs by at most n roundings of the sum.
    sumError = kRounding * static_cast<double>(count) * sum;
}

std::deque<float> RescaledCoeffBuffer::getValues() const {
    std::deque<float> out;
    for (size_t age = 0; age < count; ++age) {
        out.push_back(ring[slot(age)]);
    }
    return out;
}

float RescaledCoeffBuffer::getMean() const {
    if (count == 0) {
        COMMON::handleAssert("RescaledCoeffBuffer::getMean(): bufferLen should be > 0.", kFile, 148, "getMean");
    }
    return static_cast<float>(sum / static_cast<double>(count));
}

}  // namespace TOLVA::Audio::NoiseCancellation
