#include "common/ConfigRepository.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/DirectoryDescriptors.h"
#include "common/FileDescriptor.h"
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

// strerror's text without its shared buffer: the dump handler asks from any thread.
std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

void logUnusable(const fs::path& directory, const std::string& reason) {
    Logger::getInstance().log(Logger::Level::Error, "Failed to create working directory {}: {}", directory.string(),
                              reason);
}

// Makes the missing directories of `path` (the host's path: links in it are followed).
bool makeParents(const fs::path& path) {
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

ConfigRepositoryImpl::ConfigRepositoryImpl() : workingDirectory(absoluteQim(".")) {}

void ConfigRepositoryImpl::setWorkingDirectory(const std::wstring& directory) {
    // Convert first: a failed conversion leaves the stored directory unchanged.
    fs::path narrow = pathFromWide(directory);
    workingDirectory = absoluteQim(narrow);
}

// An unusable directory (no current directory, no search permission on the way, a
// file or a link in its place, a creation that fails) is one log record and an empty
// result: the engine then runs without a working directory. "QIM" is made and
// entered through the parent's descriptor and never through a link, so a link planted
// in its place is refused, whatever it points at.
std::wstring ConfigRepositoryImpl::getWorkingDirectory() const {
    if (!workingDirectory.is_absolute()) {
        logUnusable(workingDirectory, "the current directory cannot be determined");
        return {};
    }
    const fs::path parent = workingDirectory.parent_path();
    FileDescriptor base(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0 && errno == ENOENT && makeParents(parent)) {
        base.reset(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (base.get() < 0) {
        logUnusable(workingDirectory, errorText(errno));
        return {};
    }
    const FileDescriptor qim = makeOrOpenDirectoryAt(base.get(), workingDirectory.filename().c_str());
    if (qim.get() < 0) {
        if (errno == ENOTDIR) {
            Logger::getInstance().log(Logger::Level::Error, "The given working directory is not a directory: {}",
                                      workingDirectory.string());
        } else {
            logUnusable(workingDirectory, errorText(errno));
        }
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
