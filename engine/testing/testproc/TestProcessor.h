#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sdk/FrameProcessor.h"
#include "sdk/NoiseCancellationTypes.h"
#include "sdk/StreamConfig.h"
#include "testing/testproc/TestModel.h"

namespace TOLVA::Testing {

// Behaves towards the SDK object and the facade like a real processor: one
// supplier call and one handler call per frame, statistics only when asked for,
// a wrong input length throws, the output has the output rate's frame length.
template <typename T>
class TestProcessor : public FrameProcessorWithStreamDescriptor<T, Audio::StreamDescriptor> {
public:
    using Handler = Audio::NoiseCancellation::ResultHandlerWithStats<T>;
    using ValueSource = std::function<Audio::NoiseCancellation::PerFrameConfiguration()>;

    TestProcessor(const Audio::StreamDescriptor& descriptor, const TestModel& model, int32_t outputSamplingRate,
                  ValueSource valueSource, std::shared_ptr<Handler> handler);
    ~TestProcessor() override;

    void finalize() override;
    void process(const std::vector<T>& frame) override;

private:
    TestModel model;
    size_t inputSamples;
    ValueSource valueSource;
    std::shared_ptr<Handler> handler;
    int64_t frameIndex = 0;
    typename Handler::value_type result;
};

extern template class TestProcessor<short>;
extern template class TestProcessor<float>;

}  // namespace TOLVA::Testing
