#include "sdk/Sdk.h"

#include <algorithm>
#include <filesystem>

#include "common/ConfigRepository.h"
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
    if (!directory.empty()) {
        const fs::path logs = COMMON::pathFromWide(directory) / "logs";
        std::error_code ec;
        const fs::file_status status = fs::status(logs, ec);
        if (status.type() == fs::file_type::not_found) {
            fs::create_directories(logs, ec);
        }
        if (ec) {
            logger.log(Logger::Level::Error, "Failed to create profiler directory {}: {}", logs.string(),
                       fs::filesystem_error("cannot create directories", logs, ec).what());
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
