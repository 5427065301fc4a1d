#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace TOLVA {

// Root of every frame processor. A stream runs a processor only while `enabled`
// is exactly 1; it is atomic so that a host breaking the one-thread-per-session
// rule cannot turn a flag flip into a data race.
class FrameProcessorBase {
public:
    FrameProcessorBase() = default;
    FrameProcessorBase(const FrameProcessorBase&) = delete;
    FrameProcessorBase& operator=(const FrameProcessorBase&) = delete;
    virtual ~FrameProcessorBase() = default;

    virtual void flush() {}
    virtual void finalize() {}

    std::atomic<int32_t> enabled{0};
};

// A processor of frames of sample type T. Output goes only through the result
// handler the processor was built with.
template <typename T>
class FrameProcessor : public FrameProcessorBase {
public:
    virtual void process(const std::vector<T>& frame) = 0;
};

// A processor built for one stream format. The descriptor given to the
// constructor is only valid during construction.
template <typename T, typename SD>
class FrameProcessorWithStreamDescriptor : public FrameProcessor<T> {
public:
    explicit FrameProcessorWithStreamDescriptor(const SD& /*descriptor*/) {}
    virtual void updateStreamDescriptor(const SD& /*descriptor*/) {}
};

}  // namespace TOLVA
