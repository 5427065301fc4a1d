#pragma once

#include <cstddef>
#include <string>

namespace TOLVA::COMMON {

struct AssertInfo {
    std::string message;
    std::string file;
    std::string line;
    std::string function;
    std::string stackTrace;
    std::string date;

    // The report text written to the dump file.
    std::string getMessage() const;
};

class AssertHandler {
public:
    virtual ~AssertHandler() = default;
    virtual void handleAssert(const AssertInfo& info) = 0;
};

// Writes the report to QIM/logs/qim-assert-dump.txt, replacing the previous one.
class FileDumpAssertHandler : public AssertHandler {
public:
    void handleAssert(const AssertInfo& info) override;
};

// Throws QimAssertException.
class ExceptionAssertHandler : public AssertHandler {
public:
    [[noreturn]] void handleAssert(const AssertInfo& info) override;
};

// Deliberately outside every exception hierarchy: handlers for std::exception or
// QimException do not catch a broken invariant.
class QimAssertException {
public:
    explicit QimAssertException(const AssertInfo& info);
    std::string getFullMessage() const;
    const AssertInfo& getInfo() const;

private:
    AssertInfo info;
};

class StackBacktracer {
public:
    StackBacktracer(std::size_t maxFrames, std::size_t skipFrames);
    std::string getStackTrace() const;

private:
    std::size_t maxFrames;
    std::size_t skipFrames;
};

// Records a broken internal invariant (dump file with date and stack trace) and
// throws QimAssertException. Never returns.
[[noreturn]] void handleAssert(const std::string& message, const char* file, std::size_t line, const char* function);

// While one lives on a thread, a failed assertion there writes no dump: it still
// throws QimAssertException, which the code that made the scope turns into a refusal.
// For checks that run code on data not yet accepted (a model's weights tried once at
// load), where a failure is the data's fault, not a broken invariant of the engine.
class AssertionsAsRefusals {
public:
    AssertionsAsRefusals();
    ~AssertionsAsRefusals();
    AssertionsAsRefusals(const AssertionsAsRefusals&) = delete;
    AssertionsAsRefusals& operator=(const AssertionsAsRefusals&) = delete;

    // Whether a scope lives on the calling thread.
    static bool active();
};

}  // namespace TOLVA::COMMON
