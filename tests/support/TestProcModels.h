#pragma once

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace tolva_test {

// Writes a test-processor model ("TESTPROC" and key=value lines) into dir.
inline std::filesystem::path writeTestModel(const std::filesystem::path& dir, const std::string& name,
                                            const std::string& lines = "") {
    const auto path = dir / name;
    writeFile(path, "TESTPROC\n" + lines);
    return path;
}

}  // namespace tolva_test
