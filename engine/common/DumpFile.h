#pragma once

#include <filesystem>
#include <string>

namespace TOLVA::COMMON {

// Writes text as "logs/<name>" inside workingDirectory, replacing an earlier file of
// that name. Neither the working directory, nor "logs" (created when missing), nor
// the file is ever reached through a symbolic link, and the file is readable by its
// owner only (0600): a planted link or a shared directory exposes nothing. Best
// effort: false when anything fails; a failure to create "logs" is logged.
bool writeDumpFile(const std::filesystem::path& workingDirectory, const std::string& name, const std::string& text);

}  // namespace TOLVA::COMMON
