/*
 * Keeps the processors of one stream together with their common format, and passes flushes,
 * finalisation and format changes on to them in list order. A caller names a processor by its
 * address: lookup and removal both search the list for it and throw when it is absent. Nothing
 * here takes a lock, so a call that changes the list must not overlap with another call.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "common/QimException.h"
#include "sdk/FrameProcessor.h"
#include "sdk/StreamConfig.h"

namespace TOLVA {

// Root of a stream record; the SDK object only destroys and finalizes through it.
class StreamFrameProcessorsBase {
public:
    StreamFrameProcessorsBase() = default;
    StreamFrameProcessorsBase(const StreamFrameProcessorsBase&) = delete;
    StreamFrameProcessorsBase& operator=(const StreamFrameProcessorsBase&) = delete;
    virtual ~StreamFrameProcessorsBase() = default;
    virtual void finalize() = 0;
};

// One stream: its format and its processors in creation order (sole owner).
template <typename T, typename SD>
class StreamFrameProcessors : public StreamFrameProcessorsBase {
public:
    using Processor = FrameProcessorWithStreamDescriptor<T, SD>;

    explicit StreamFrameProcessors(const SD& descriptor) : streamDescriptor(descriptor) {}
    // Drops the processors without calling their finalize, which is a separate step for the owner.
    ~StreamFrameProcessors() override = default;

    virtual void flush() {
        for (auto& p : processors) {
            // Disabled processors are skipped only here; finalize and updateStreamDescriptor reach
            // them too.
            if (p->enabled.load() == 1) {
                p->flush();
            }
        }
    }

    void finalize() override {
        for (auto& p : processors) {
            p->finalize();
        }
    }

    virtual void updateStreamDescriptor(const SD& descriptor) {
        // Checked before anything is assigned, so a rejected descriptor leaves the stored format
        // and the processors as they were.
        Audio::validateStreamDescriptor(descriptor);
        streamDescriptor = descriptor;
        for (auto& p : processors) {
            p->updateStreamDescriptor(descriptor);
        }
    }

    Processor& getProcessor(const Processor* address) {
        auto it = find(address);
        if (it == processors.end()) {
            throw COMMON::QimException("Wrong frame processor handle", "tolva_streamframeprocessors", 83,
                                       "getProcessor");
        }
        // The reference does not extend the processor's life, so it may dangle after
        // removeProcessor.
        return **it;
    }

    void removeProcessor(const Processor* address) {
        auto it = find(address);
        if (it == processors.end()) {
            throw COMMON::QimException("Wrong frame processor handle", "tolva_streamframeprocessors", 66,
                                       "removeProcessor");
        }
        (*it)->finalize();
        // Erasing comes after finalize because it may release the last reference. If finalize
        // throws, the entry stays in the list.
        processors.erase(it);
    }

    std::vector<std::shared_ptr<Processor>> processors;
    SD streamDescriptor;

private:
    // Handles are compared by address only; they are never dereferenced.
    typename std::vector<std::shared_ptr<Processor>>::iterator find(const Processor* address) {
        return std::find_if(processors.begin(), processors.end(),
                            [address](const std::shared_ptr<Processor>& p) { return p.get() == address; });
    }
};

}  // namespace TOLVA
