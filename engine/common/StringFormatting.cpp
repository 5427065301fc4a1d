/*
 * Walks the format with one offset that moves past each replaced placeholder: "a{}b{}" with the
 * single argument x gives "axb{}".
 */
#include "common/StringFormatting.h"

namespace TOLVA::COMMON::StringFormatting {

std::string formatString(const std::string& format, const std::vector<std::string>& args) {
    std::string result;
    std::size_t offset = 0;
    for (const auto& arg : args) {
        const std::size_t p = format.find("{}", offset);
        if (p == std::string::npos) {
            break;
        }
        result.append(format, offset, p - offset);
        result.append(arg);
        offset = p + 2;
    }
    // After a trailing "{}" the offset equals the length, which append accepts as an empty tail.
    result.append(format, offset, std::string::npos);
    return result;
}

}  // namespace TOLVA::COMMON::StringFormatting
