/*
 * Keeps the sink in one atomic pointer; a thread that loads it also sees what was written before
 * its installation.
 */
#include "common/RuntimeMessages.h"

#include <atomic>

namespace TOLVA::COMMON {

namespace {

std::atomic<RuntimeMessageSink> installedSink{nullptr};

}  // namespace

void setRuntimeMessageSink(RuntimeMessageSink sink) { installedSink.store(sink, std::memory_order_release); }

RuntimeMessageSink runtimeMessageSink() { return installedSink.load(std::memory_order_acquire); }

}  // namespace TOLVA::COMMON
