/*
 * Gives the process one logger whose sink and level sit behind a single mutex; the sink runs with
 * that mutex held, so it must not call the logger.
 */
#include "common/Logger.h"

#include "common/NoDestructor.h"

namespace TOLVA::COMMON {

Logger& Logger::getInstance() {
    static NoDestructor<Logger> instance;
    return instance.get();
}

void Logger::setCallback(Callback cb) {
    std::lock_guard<std::mutex> lock(mutex);
    callback = std::move(cb);
}

void Logger::setLogLevel(Level l) {
    std::lock_guard<std::mutex> lock(mutex);
    level = l;
}

bool Logger::isLogEnabledForLevel(Level l) const {
    std::lock_guard<std::mutex> lock(mutex);
    return passes(l);
}

}  // namespace TOLVA::COMMON
