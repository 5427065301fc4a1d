#include "common/ConfigRepository.h"

#include "common/Logger.h"
#include "common/NoDestructor.h"
#include "common/PathConversion.h"

namespace TOLVA::COMMON {

namespace fs = std::filesystem;

ConfigRepositoryImpl::ConfigRepositoryImpl() : workingDirectory(fs::absolute("./QIM")) {}

void ConfigRepositoryImpl::setWorkingDirectory(const std::wstring& directory) {
    // Convert first: a failed conversion leaves the stored directory unchanged.
    fs::path narrow = pathFromWide(directory);
    workingDirectory = fs::absolute(narrow) / "QIM";
}

std::wstring ConfigRepositoryImpl::getWorkingDirectory() const {
    if (fs::exists(workingDirectory)) {
        if (!fs::is_directory(workingDirectory)) {
            Logger::getInstance().log(Logger::Level::Error, "The given working directory is not a directory: {}",
                                      workingDirectory.string());
            return {};
        }
    } else {
        try {
            fs::create_directories(workingDirectory);
        } catch (const std::exception& e) {
            Logger::getInstance().log(Logger::Level::Error, "Failed to create working directory {}: {}",
                                      workingDirectory.string(), std::string(e.what()));
            return {};
        }
    }
    return pathToWide(workingDirectory);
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
