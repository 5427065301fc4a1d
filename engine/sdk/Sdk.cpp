#include "sdk/Sdk.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/ConfigRepository.h"
#include "common/DirectoryDescriptors.h"
#include "common/NoDestructor.h"
#include "common/PathConversion.h"
#include "sdk/SdkNotifierHolder.h"

namespace TOLVA {

namespace fs = std::filesystem;

SDKNotifierHolder& SDKNotifierHolder::getInstance() {
    static COMMON::NoDestructor<SDKNotifierHolder> instance;
    return instance.get();
}

SDK::~SDK() {
    // Records go first and in order, each taking its processors with it.
    for (auto& record : streams) {
        record.reset();
    }
}

void SDK::initialize(const Configuration& configuration) {
    workingDirectory = configuration.workingDirectory;
    processorSetting = configuration.processorSetting;
    logLevel = configuration.logLevel;
    logCallback = configuration.logCallback;

    auto& repository = COMMON::ConfigRepository::getInstance();
    repository.setWorkingDirectory(workingDirectory);
    auto& logger = Logger::getInstance();
    logger.setLogLevel(logLevel);
    logger.setCallback(logCallback);

    // An unusable working directory or logs folder is logged and passed over: the
    // engine runs without them, and only the assertion dump is skipped.
    const std::wstring directory = repository.getWorkingDirectory();
    // Neither the working directory nor "logs" is entered through a link.
    if (!directory.empty()) {
        const fs::path working = COMMON::pathFromWide(directory);
        const COMMON::FileDescriptor logs = COMMON::openLogsDirectory(working);
        if (logs.get() < 0) {
            const fs::path path = working / "logs";
            const std::error_code ec(errno, std::generic_category());
            logger.log(Logger::Level::Error, "Failed to create profiler directory {}: {}", path.string(),
                       fs::filesystem_error("cannot create directories", path, ec).what());
        }
    }

    for (const auto& notifier : SDKNotifierHolder::getInstance().initializeNotifiers) {
        (*notifier)(*this);
    }
}

void SDK::finalize() {
    for (const auto& notifier : SDKNotifierHolder::getInstance().finalizeNotifiers) {
        (*notifier)(*this);
    }
    for (auto& record : streams) {
        record->finalize();
    }
    for (auto& record : streams) {
        record.reset();
    }
    streams.clear();
}

void SDK::closeStream(StreamFrameProcessorsBase* record) {
    std::lock_guard<std::mutex> lock(streamsMutex);
    auto it = std::find_if(streams.begin(), streams.end(),
                           [record](const std::unique_ptr<StreamFrameProcessorsBase>& r) { return r.get() == record; });
    if (it == streams.end()) {
        return;
    }
    (*it)->finalize();
    streams.erase(it);
}

}  // namespace TOLVA
