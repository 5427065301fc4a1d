#include "common/ConfigRepository.h"

#include "common/Logger.h"
#include "common/NoDestructor.h"
#include "common/PathConversion.h"

namespace TOLVA::COMMON {

namespace fs = std::filesystem;

namespace {

// The absolute form of directory/QIM. When the current directory is gone (deleted
// under the process) there is none: the relative form is kept, which
// getWorkingDirectory then finds unusable.
fs::path absoluteQim(const fs::path& directory) {
    std::error_code ec;
    fs::path absolute = fs::absolute(directory, ec);
    return ec ? directory / "QIM" : absolute / "QIM";
}

void logUnusable(const fs::path& directory, const std::string& reason) {
    Logger::getInstance().log(Logger::Level::Error, "Failed to create working directory {}: {}", directory.string(),
                              reason);
}

}  // namespace

ConfigRepositoryImpl::ConfigRepositoryImpl() : workingDirectory(absoluteQim(".")) {}

void ConfigRepositoryImpl::setWorkingDirectory(const std::wstring& directory) {
    // Convert first: a failed conversion leaves the stored directory unchanged.
    fs::path narrow = pathFromWide(directory);
    workingDirectory = absoluteQim(narrow);
}

// An unusable directory (no current directory, no search permission on the way, a
// file in its place, a creation that fails) is one log record and an empty result:
// the engine then runs without a working directory.
std::wstring ConfigRepositoryImpl::getWorkingDirectory() const {
    if (!workingDirectory.is_absolute()) {
        logUnusable(workingDirectory, "the current directory cannot be determined");
        return {};
    }
    std::error_code ec;
    const fs::file_status status = fs::status(workingDirectory, ec);
    if (status.type() == fs::file_type::not_found) {
        if (!fs::create_directories(workingDirectory, ec) && ec) {
            logUnusable(workingDirectory, ec.message());
            return {};
        }
    } else if (ec) {
        logUnusable(workingDirectory, ec.message());
        return {};
    } else if (status.type() != fs::file_type::directory) {
        Logger::getInstance().log(Logger::Level::Error, "The given working directory is not a directory: {}",
                                  workingDirectory.string());
        return {};
    }
    try {
        return pathToWide(workingDirectory);
    } catch (const std::exception& e) {
        logUnusable(workingDirectory, e.what());  // a directory name that is not UTF-8
        return {};
    }
}

ConfigRepository::ConfigRepository() : impl(std::make_unique<ConfigRepositoryImpl>()) {}

ConfigRepository& ConfigRepository::getInstance() {
    // A construction that throws is retried by the next call (function-local static).
    static NoDestructor<ConfigRepository> instance;
    return instance.get();
}

void ConfigRepository::setWorkingDirectory(const std::wstring& directory) { impl->setWorkingDirectory(directory); }

std::wstring ConfigRepository::getWorkingDirectory() const { return impl->getWorkingDirectory(); }

}  // namespace TOLVA::COMMON
