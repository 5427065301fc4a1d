#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace TOLVA::COMMON {

class ConfigRepositoryImpl {
public:
    ConfigRepositoryImpl();
    void setWorkingDirectory(const std::wstring& directory);
    std::wstring getWorkingDirectory() const;

private:
    std::filesystem::path workingDirectory;
};

// Holds the engine's working directory: "QIM" under the directory given at
// initialisation (by default under the current directory at first use).
class ConfigRepository {
public:
    static ConfigRepository& getInstance();

    void setWorkingDirectory(const std::wstring& directory);
    // The directory in wide form, created when missing; empty when it cannot be used.
    std::wstring getWorkingDirectory() const;

    ConfigRepository();
    ConfigRepository(const ConfigRepository&) = delete;
    ConfigRepository& operator=(const ConfigRepository&) = delete;

private:
    std::unique_ptr<ConfigRepositoryImpl> impl;
};

}  // namespace TOLVA::COMMON
