#include "common/ExitGate.h"

#include <cstdint>
#include <cstdlib>
#include <thread>

namespace TOLVA::COMMON::ExitGate {

namespace {

// Plain atomics with constant initialisation: nothing to construct or destroy, so
// they serve from the library's load to the process's last instruction.
std::atomic<uint32_t> g_admitted{0};
std::atomic<bool> g_closed{false};

void closeAtExit() { closeAndWait(kExitWaitBound); }

}  // namespace

// A pass counts itself in before it looks at the gate, and the gate closes before it
// counts: in the single order of these sequentially consistent operations, either the
// pass sees the gate closed or the closing side sees the pass counted.
Pass::Pass() noexcept : admitted_(true) {
    g_admitted.fetch_add(1, std::memory_order_seq_cst);
    if (g_closed.load(std::memory_order_seq_cst)) {
        g_admitted.fetch_sub(1, std::memory_order_release);
        admitted_ = false;
    }
}

Pass::~Pass() {
    if (admitted_) g_admitted.fetch_sub(1, std::memory_order_release);
}

bool isClosed() noexcept { return g_closed.load(std::memory_order_acquire); }

void runBeforeTeardownRegisteredSoFar() noexcept {
    // Fails only without memory for the handler list; the gate then keeps its
    // earlier place.
    [[maybe_unused]] const int failed = std::atexit(closeAtExit);
}

void closeAndWait(std::chrono::milliseconds bound) noexcept {
    if (g_closed.exchange(true, std::memory_order_seq_cst)) return;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (g_admitted.load(std::memory_order_seq_cst) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace TOLVA::COMMON::ExitGate
