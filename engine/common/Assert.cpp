/*
 * Turns a failed check into a filled-in report and an exception. The free function handleAssert
 * collects message, location, stack trace and date into an AssertInfo, then passes it to a short
 * list of handlers: first the one that writes the dump file, then the one that throws. A
 * per-thread count of live AssertionsAsRefusals scopes decides whether the dump handler joins the
 * list.
 */
#include "common/Assert.h"

#include <execinfo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "common/ConfigRepository.h"
#include "common/DumpFile.h"
#include "common/Logger.h"
#include "common/PathConversion.h"

namespace TOLVA::COMMON {

// Labels are written even for empty fields, so a failed stack capture still leaves the "Stack
// trace:" heading in place.
std::string AssertInfo::getMessage() const {
    std::string text;
    text += "Assertion failed: " + message + "\n";
    text += "File: " + file + "\n";
    text += "Line: " + line + "\n";
    text += "Function: " + function + "\n\n";
    text += "Stack trace:\n" + stackTrace + "\n\n";
    text += "Date: " + date + "\n";
    return text;
}

QimAssertException::QimAssertException(const AssertInfo& i) : info(i) {}

std::string QimAssertException::getFullMessage() const { return info.getMessage(); }

const AssertInfo& QimAssertException::getInfo() const { return info; }

StackBacktracer::StackBacktracer(std::size_t maxFrames_, std::size_t skipFrames_)
    : maxFrames(maxFrames_), skipFrames(skipFrames_) {}

// Drops the innermost skipFrames entries: with a skip of 3, a capture of 10 frames yields lines
// for frames 3 to 9. A capture no deeper than the skip gives an empty string.
std::string StackBacktracer::getStackTrace() const {
    std::vector<void*> frames(maxFrames);
    const int count = maxFrames == 0 ? 0 : backtrace(frames.data(), static_cast<int>(maxFrames));
    if (count <= 0) {
        return {};  // nothing captured: nothing to symbolise
    }
    // backtrace_symbols returns a single malloc'd block holding both the pointers and their
    // strings, so one free releases everything and the strings must not be freed separately.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.data(), count), &std::free);
    if (!symbols) {
        return {};
    }
    std::string trace;
    for (std::size_t i = skipFrames; i < static_cast<std::size_t>(count); ++i) {
        trace += symbols.get()[i];
        trace += "\n";
    }
    return trace;
}

namespace {

// A count rather than a flag, so scopes can nest: when an inner one ends, 2 drops to 1 and the
// outer one still applies.
thread_local unsigned refusalScopes = 0;

std::string localDate() {
    const auto now = std::chrono::system_clock::now();
    // Floored to whole seconds first, because to_time_t may round up when time_t is coarser than
    // the clock.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(now));
    std::tm tm{};
    // localtime_r fills the local tm instead of a shared static one, so threads asserting at the
    // same time don't overwrite each other's date.
    if (localtime_r(&t, &tm) == nullptr) {
        return {};
    }
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d-%H.%M.%S", &tm);
    return std::string(buf, n);
}

}  // namespace

AssertionsAsRefusals::AssertionsAsRefusals() { ++refusalScopes; }

// The counter is thread-local, so a scope must be destroyed on the thread that created it;
// otherwise one thread stays in refusal mode and the other's unsigned count wraps below zero.
AssertionsAsRefusals::~AssertionsAsRefusals() { --refusalScopes; }

bool AssertionsAsRefusals::active() { return refusalScopes > 0; }

void FileDumpAssertHandler::handleAssert(const AssertInfo& info) {
    try {
        // This call also creates the directory when missing, and logs the reason itself when it
        // returns empty.
        const std::wstring directory = ConfigRepository::getInstance().getWorkingDirectory();
        if (directory.empty()) {
            return;
        }
        writeDumpFile(pathFromWide(directory), "qim-assert-dump.txt", info.getMessage());
    } catch (...) {
        // The dump is best effort: the caller always gets the assertion exception.
    }
}

void ExceptionAssertHandler::handleAssert(const AssertInfo& info) { throw QimAssertException(info); }

void handleAssert(const std::string& message, const char* file, std::size_t line, const char* function) {
    AssertInfo info;
    info.message = message;
    info.file = file;
    char lineText[32];
    std::snprintf(lineText, sizeof lineText, "%lu", static_cast<unsigned long>(line));
    info.line = lineText;
    info.function = function;
    info.stackTrace = StackBacktracer(100, 3).getStackTrace();
    info.date = localDate();

    std::vector<std::unique_ptr<AssertHandler>> handlers;
    if (!AssertionsAsRefusals::active()) {
        handlers.push_back(std::make_unique<FileDumpAssertHandler>());
    }
    // Must stay last: its throw leaves the loop below, so a handler added after it would never
    // run.
    handlers.push_back(std::make_unique<ExceptionAssertHandler>());
    for (const auto& handler : handlers) {
        handler->handleAssert(info);
    }
    // ExceptionAssertHandler always throws; this keeps [[noreturn]] honest.
    throw QimAssertException(info);
}

}  // namespace TOLVA::COMMON
