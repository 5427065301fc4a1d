#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Logger.h"
#include "sdk/FrameProcessorFactory.h"
#include "sdk/SdkConfig.h"
#include "sdk/StreamConfig.h"
#include "sdk/StreamFrameProcessors.h"

namespace TOLVA {

// The engine's root object: engine-wide configuration and the registry of streams
// and their frame processors.
class SDK {
public:
    using Logger = COMMON::Logger;

    struct Configuration {
        std::wstring workingDirectory;
        int32_t processorSetting = 0;
        Logger::Level logLevel = Logger::Level::Off;
        Logger::Callback logCallback;
    };

    // A non-owning handle to a stream record; valid while the record exists.
    template <typename T, typename SD>
    struct Stream {
        StreamFrameProcessors<T, SD>* streamFrameProcessors = nullptr;

        // Runs the frame through every enabled processor in order. No lock: a stream
        // is pushed by one thread, and its processors change only between frames.
        void pushFrame(const std::vector<T>& frame) const {
            for (const auto& entry : streamFrameProcessors->processors) {
                std::shared_ptr<FrameProcessorWithStreamDescriptor<T, SD>> processor = entry;
                if (processor->enabled.load(std::memory_order_relaxed) == 1) {
                    processor->process(frame);
                }
            }
        }
    };

    SDK() = default;
    ~SDK();
    SDK(const SDK&) = delete;
    SDK& operator=(const SDK&) = delete;

    void initialize(const Configuration& configuration);
    void finalize();

    template <typename T, typename SD>
    Stream<T, SD> createStream(const SD& descriptor) {
        auto record = std::make_unique<StreamFrameProcessors<T, SD>>(descriptor);
        Audio::validateStreamDescriptor(descriptor);
        Stream<T, SD> handle{record.get()};
        std::lock_guard<std::mutex> lock(streamsMutex);
        streams.push_back(std::move(record));
        return handle;
    }

    // Removes the record and its processors; an unknown record is ignored.
    void closeStream(StreamFrameProcessorsBase* record);

    size_t streamCount() {
        std::lock_guard<std::mutex> lock(streamsMutex);
        return streams.size();
    }

    template <typename Handler, typename Supplier, typename Config, typename SD, typename T>
    long createProcessor(Stream<T, SD> stream, const Config& configuration, std::shared_ptr<Supplier> supplier,
                         std::shared_ptr<Handler> handler) {
        SdkConfig sdkConfig{workingDirectory, processorSetting};
        SD descriptor{};
        {
            std::lock_guard<std::mutex> lock(processorsMutex);
            descriptor = stream.streamFrameProcessors->streamDescriptor;
        }
        // Built without the lock: reading the model and loading its networks may take
        // long, and other sessions' create, enable, disable and destroy must not wait
        // for it. The lock guards only the lists.
        auto processor = createFrameProcessor<T, SD, Config, Supplier, Handler>(
            sdkConfig, descriptor, configuration, std::move(supplier), std::move(handler));
        std::lock_guard<std::mutex> lock(processorsMutex);
        stream.streamFrameProcessors->processors.push_back(processor);
        return reinterpret_cast<long>(processor.get());
    }

    template <typename SD, typename T>
    void enableProcessor(Stream<T, SD> stream, long handle) {
        std::lock_guard<std::mutex> lock(processorsMutex);
        stream.streamFrameProcessors->getProcessor(toAddress<T, SD>(handle)).enabled.store(1);
    }

    template <typename SD, typename T>
    void disableProcessor(Stream<T, SD> stream, long handle) {
        std::lock_guard<std::mutex> lock(processorsMutex);
        stream.streamFrameProcessors->getProcessor(toAddress<T, SD>(handle)).enabled.store(0);
    }

    template <typename SD, typename T>
    void destroyProcessor(Stream<T, SD> stream, long handle) {
        std::lock_guard<std::mutex> lock(processorsMutex);
        stream.streamFrameProcessors->removeProcessor(toAddress<T, SD>(handle));
    }

private:
    // A handle is only compared with the addresses of a stream's processors.
    template <typename T, typename SD>
    static const FrameProcessorWithStreamDescriptor<T, SD>* toAddress(long handle) {
        return reinterpret_cast<const FrameProcessorWithStreamDescriptor<T, SD>*>(handle);
    }

    std::vector<std::unique_ptr<StreamFrameProcessorsBase>> streams;
    std::wstring workingDirectory;
    int32_t processorSetting = 0;
    Logger::Level logLevel = Logger::Level::Off;
    Logger::Callback logCallback;
    std::mutex streamsMutex;
    std::mutex processorsMutex;
};

}  // namespace TOLVA
