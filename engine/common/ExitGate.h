#pragma once

#include <atomic>
#include <chrono>

namespace TOLVA::COMMON::ExitGate {

// When the process starts to exit, ONNX Runtime, OpenBLAS and the TLS library tear
// their own state down under any thread still inside them. The gate closes first:
// from then on no call enters them, and the calls already inside are waited for, a
// bounded time, before the teardown goes on.

// Held for the length of one call that may reach those libraries (a frame, a session
// opened or released, an upload). Admitted unless the gate has closed; exit waits
// for admitted passes. Lock-free and allocation-free: frames take one each.
class Pass {
public:
    Pass() noexcept;
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    explicit operator bool() const noexcept { return admitted_; }

private:
    bool admitted_;
};

// Whether the process has started to exit.
bool isClosed() noexcept;

// Registers the gate's exit handler (again). Exit handlers run in the reverse order
// of their registration, so the gate then closes before every exit-time function
// registered until now: call this after first using a library that registers its
// teardown only when first used.
void runBeforeTeardownRegisteredSoFar() noexcept;

// What the exit handler does: closes the gate, then waits until no pass is held or
// `bound` has passed. Closing again returns at once.
void closeAndWait(std::chrono::milliseconds bound) noexcept;

inline constexpr std::chrono::milliseconds kExitWaitBound{200};

}  // namespace TOLVA::COMMON::ExitGate
