/*
 * Composes the complete text at construction, so what() can be noexcept: it only returns a pointer
 * into the stored string, valid while that string lives unchanged.
 */
#include "common/QimException.h"

#include <sstream>

namespace TOLVA::COMMON {

QimException::QimException(const std::string& msg, const char* file, int line, const char* function) {
    std::ostringstream out;
    out << "QIM exception was thrown in file " << file << ":" << line << "\nFunction: " << function
        << "\nMessage: " << msg;
    message = out.str();
}

QimException::QimException(const std::string& msg) : message(msg) {}

const char* QimException::what() const noexcept { return message.c_str(); }

}  // namespace TOLVA::COMMON
