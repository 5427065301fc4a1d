#pragma once

#include <atomic>
#include <chrono>

namespace TOLVA::COMMON::ExitGate {

// When the process starts to exit, ONNX Runtime, OpenBLAS and the TLS library tear
// their own state down under any thread still inside them. The gate closes first:
// from then on no call enters them, and the calls already inside are waited for, a
// bounded time, before the teardown goes on.

// What a pass is held for. A frame, a destroy or an upload is short; loading a model
// (opening a session, or ONNX Runtime's first use) is bounded work that takes longer,
// so the exit waits for it with a bound of its own.
enum class Work { Short, Load };

// Held for the length of one call that may reach those libraries. Admitted unless the
// gate has closed; exit waits for admitted passes. Lock-free and allocation-free:
// frames take one each.
class Pass {
public:
    explicit Pass(Work work = Work::Short) noexcept;
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    explicit operator bool() const noexcept { return counter_ != nullptr; }

private:
    std::atomic<unsigned>* counter_;  // the one this pass counts in; null when refused
};

// Whether the process has started to exit.
bool isClosed() noexcept;

// Registers the gate's exit handler (again). Exit handlers run in the reverse order
// of their registration, so the gate then closes before every exit-time function
// registered until now: call this after first using a library that registers its
// teardown only when first used.
void runBeforeTeardownRegisteredSoFar() noexcept;

// Work that must still be done while the gate waits, such as delivering what was
// queued before exit began. `begin` is called once the gate has closed, with the time
// by which the work must be over; `done` is then polled until it says so or that time
// has passed. Both must return promptly and never throw.
struct FinalWork {
    void (*begin)(std::chrono::steady_clock::time_point deadline) noexcept = nullptr;
    bool (*done)() noexcept = nullptr;
};

// Set once, before the process may exit; a later call replaces it.
void setFinalWork(FinalWork work) noexcept;

struct Bounds {
    std::chrono::milliseconds shortWork;
    std::chrono::milliseconds load;
    std::chrono::milliseconds finalWork;
};

// Frames, destroys and uploads under way: a handful of milliseconds each.
inline constexpr std::chrono::milliseconds kExitWaitBound{200};
// The largest model a session may open, a 1 GiB container, loaded in about 2 s on a
// busy 15-core machine; a load still running after this is not waited for.
inline constexpr std::chrono::milliseconds kLoadWaitBound{8000};
// Reports queued before exit began.
inline constexpr std::chrono::milliseconds kFinalWorkBound{1000};
inline constexpr Bounds kExitBounds{kExitWaitBound, kLoadWaitBound, kFinalWorkBound};

// What the exit handler does: closes the gate, starts the final work, then waits
// until no short pass is held or `bounds.shortWork` has passed, no load pass is held
// or `bounds.load` has passed, and the final work is done or `bounds.finalWork` has
// passed, all counted from the closing. Closing again returns at once.
void closeAndWait(const Bounds& bounds) noexcept;

}  // namespace TOLVA::COMMON::ExitGate
