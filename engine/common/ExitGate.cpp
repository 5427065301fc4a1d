#include "common/ExitGate.h"

#include <cstdlib>
#include <thread>

namespace TOLVA::COMMON::ExitGate {

namespace {

// Plain atomics with constant initialisation: nothing to construct or destroy, so
// they serve from the library's load to the process's last instruction.
std::atomic<unsigned> g_short{0};
std::atomic<unsigned> g_loads{0};
std::atomic<bool> g_closed{false};
std::atomic<void (*)(std::chrono::steady_clock::time_point) noexcept> g_finalBegin{nullptr};
std::atomic<bool (*)() noexcept> g_finalDone{nullptr};

void closeAtExit() { closeAndWait(kExitBounds); }

}  // namespace

// A closed gate is seen before anything is counted, so calls refused after exit began
// never hold the exit up. While the gate is open, a pass counts itself in before it
// looks again, and the gate closes before it reads the counts: in the single order of
// these sequentially consistent operations, either the pass sees the gate closed or
// the closing side sees the pass counted.
Pass::Pass(Work work) noexcept : counter_(nullptr) {
    if (g_closed.load(std::memory_order_seq_cst)) return;
    std::atomic<unsigned>& counter = work == Work::Load ? g_loads : g_short;
    counter.fetch_add(1, std::memory_order_seq_cst);
    if (g_closed.load(std::memory_order_seq_cst)) {
        counter.fetch_sub(1, std::memory_order_release);
        return;
    }
    counter_ = &counter;
}

Pass::~Pass() {
    if (counter_ != nullptr) counter_->fetch_sub(1, std::memory_order_release);
}

bool isClosed() noexcept { return g_closed.load(std::memory_order_acquire); }

void runBeforeTeardownRegisteredSoFar() noexcept {
    // Fails only without memory for the handler list; the gate then keeps its
    // earlier place.
    [[maybe_unused]] const int failed = std::atexit(closeAtExit);
}

void setFinalWork(FinalWork work) noexcept {
    g_finalDone.store(work.done, std::memory_order_release);
    g_finalBegin.store(work.begin, std::memory_order_release);
}

void closeAndWait(const Bounds& bounds) noexcept {
    if (g_closed.exchange(true, std::memory_order_seq_cst)) return;
    const auto closed = std::chrono::steady_clock::now();
    const auto begin = g_finalBegin.load(std::memory_order_acquire);
    const auto done = g_finalDone.load(std::memory_order_acquire);
    if (begin != nullptr) begin(closed + bounds.finalWork);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool shortWork = g_short.load(std::memory_order_seq_cst) != 0 && now < closed + bounds.shortWork;
        const bool loads = g_loads.load(std::memory_order_seq_cst) != 0 && now < closed + bounds.load;
        const bool finalWork = done != nullptr && !done() && now < closed + bounds.finalWork;
        if (!shortWork && !loads && !finalWork) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace TOLVA::COMMON::ExitGate
