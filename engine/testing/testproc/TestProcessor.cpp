/*
 * Runs the test processor's frames and records what happened in the process-wide probe. A frame
 * passes the length check, fetches its settings, is counted, may hit an injected failure, and is
 * then resampled into a result whose buffer is sized once at construction and reused. The handler,
 * if there is one, receives that result before process returns.
 */
#include "testing/testproc/TestProcessor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "common/Assert.h"
#include "common/NoDestructor.h"
#include "testing/testproc/TestProbe.h"

namespace TOLVA::Testing {

// The function-local static is built on the first call, even when several threads arrive together.
TestProbe& TestProbe::getInstance() {
    static COMMON::NoDestructor<TestProbe> instance;
    return instance.get();
}

namespace {

// Linear interpolation from n to m samples, sampling the source at i * n / m
// (single precision) and holding the last sample at the end.
template <typename T>
void convert(const std::vector<T>& in, std::vector<T>& out, float gain) {
    const size_t n = in.size();
    const size_t m = out.size();
    if (n == 0 || m == 0) {
        return;
    }
    // Going from 4 to 8 samples the ratio is 0.5: output 3 reads position 1.5, halfway between
    // inputs 1 and 2, and output 7 reads 3.5, where the last input serves as both neighbours.
    const float ratio = static_cast<float>(n) / static_cast<float>(m);
    for (size_t i = 0; i < m; ++i) {
        const float pos = static_cast<float>(i) * ratio;
        // The cap keeps the index in range should rounding lift pos up to n.
        const size_t k = std::min(static_cast<size_t>(pos), n - 1);
        const float frac = pos - static_cast<float>(k);
        const float a = static_cast<float>(in[k]);
        const float b = static_cast<float>(k + 1 < n ? in[k + 1] : in[n - 1]);
        const float v = ((b - a) * frac + a) * gain;
        if constexpr (std::is_same_v<T, short>) {
            // Clamped before the cast, because converting a float outside the range of short is
            // undefined: 30000 with a gain of 2 becomes 32767. Float output is left unclamped.
            out[i] = static_cast<short>(std::clamp(std::round(v), -32768.0f, 32767.0f));
        } else {
            out[i] = v;
        }
    }
}

}  // namespace

template <typename T>
TestProcessor<T>::TestProcessor(const Audio::StreamDescriptor& descriptor, const TestModel& m,
                                int32_t outputSamplingRate, ValueSource source, std::shared_ptr<Handler> h)
    : FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor>(descriptor),
      model(m),
      inputSamples(static_cast<size_t>(Audio::samplesPerFrame(descriptor))),
      valueSource(std::move(source)),
      handler(std::move(h)) {
    if (outputSamplingRate <= 0) {
        throw std::invalid_argument("TestProcessor: bad output sampling rate");
    }
    if (!model.convert && outputSamplingRate != static_cast<int32_t>(descriptor.samplingRate)) {
        throw std::runtime_error("TestProcessor: rate conversion refused");
    }
    // Truncated like the input length: 44100 Hz for 15 ms is 661.5, giving 661 samples.
    const int64_t outputSamples =
        static_cast<int64_t>(outputSamplingRate) * static_cast<int64_t>(descriptor.frameDuration) / 1000;
    result.frame.resize(static_cast<size_t>(outputSamples));
    // Counted last: a constructor that throws gets no destructor call, so constructed and
    // destroyed stay paired.
    TestProbe::getInstance().update([](Observation& o) { ++o.constructed; });
}

template <typename T>
TestProcessor<T>::~TestProcessor() {
    TestProbe::getInstance().update([](Observation& o) { ++o.destroyed; });
}

template <typename T>
void TestProcessor<T>::finalize() {
    TestProbe::getInstance().update([](Observation& o) { ++o.finalized; });
}

template <typename T>
void TestProcessor<T>::process(const std::vector<T>& frame) {
    // A frame of the wrong length is refused before the supplier is called and does not advance
    // frameIndex.
    if (frame.size() != inputSamples) {
        throw std::invalid_argument("TestProcessor::process: input frame has " + std::to_string(frame.size()) +
                                    " samples instead of " + std::to_string(inputSamples));
    }
    // Called outside the probe's update, because the ringtone source calls update itself and the
    // mutex is not recursive.
    const auto value = valueSource();
    // Raised before the comparisons, so the first frame is 1 and the default 0 of failAt and
    // assertAt matches no frame. A frame that fails keeps its number, and the next one goes on
    // from there.
    ++frameIndex;
    TestProbe::getInstance().update([&value](Observation& o) {
        ++o.frames;
        o.value = value;
    });
    if (frameIndex == model.failAt) {
        throw std::runtime_error("TestProcessor::process: failure at frame " + std::to_string(frameIndex));
    }
    if (frameIndex == model.assertAt) {
        COMMON::handleAssert("TestProcessor::process: assertion at frame " + std::to_string(frameIndex),
                             "tolva_testproc", __LINE__, "process");
    }

    // A bypassed frame keeps its level: only the "mask" (the gain) is skipped.
    convert(frame, result.frame, value.bypass ? 1.0f : static_cast<float>(model.scale));
    // The result is reused, so without this a frame that skips statistics would show those of an
    // earlier one.
    result.stats = {};
    if (!value.skipStats) {
        result.stats.voiceLevel = model.voiceLevel;
        result.stats.noiseLevel = model.noiseLevel;
        result.stats.csdVerdict = model.csdVerdict;
    }
    if (handler) {
        // The next frame overwrites the same buffer, so a handler that needs the samples later has
        // to copy them.
        handler->handle(result);
    }
}

template class TestProcessor<short>;
template class TestProcessor<float>;

}  // namespace TOLVA::Testing
