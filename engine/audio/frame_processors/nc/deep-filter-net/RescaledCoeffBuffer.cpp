#include "audio/frame_processors/nc/deep-filter-net/RescaledCoeffBuffer.h"

#include <string>

#include "common/Assert.h"
#include "common/QimException.h"

namespace TOLVA::Audio::NoiseCancellation {

namespace {
// The energy history belongs to the pre-processor's unit.
constexpr const char* kFile = "tolva_nc_df_preprocessor";
}  // namespace

RescaledCoeffBuffer::RescaledCoeffBuffer(const RescaledCoeffParams& p) : params(p) {
    validate(params);
    values.reserve(params.maxBufferSize);
    values.assign(params.initialBufferSize, 0.0f);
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
    const size_t n = values.size();
    if (n > params.maxBufferSize) {
        COMMON::handleAssert("bufferLen should be <= than maxBufferSize.", kFile, 110, "push");
    }
    if (n < params.initialBufferSize) {
        COMMON::handleAssert("bufferLen should be >= than initialBufferSize.", kFile, 111, "push");
    }
    if (sumCounter == 0) {
        sum = 0.0f;
        for (float v : values) {
            sum += v;
        }
    }
    if (n < params.maxBufferSize) {
        sum = sum + energy;
        values.push_back(energy);
    } else {
        const float oldest = values.front();
        values.erase(values.begin());
        values.push_back(energy);
        sum = (sum - oldest) + energy;
    }
    sumCounter = (sumCounter + 1) % params.nCalculateSum;
}

float RescaledCoeffBuffer::getMean() const {
    if (values.empty()) {
        COMMON::handleAssert("RescaledCoeffBuffer::getMean(): bufferLen should be > 0.", kFile, 148, "getMean");
    }
    return sum / static_cast<float>(values.size());
}

}  // namespace TOLVA::Audio::NoiseCancellation
