#pragma once

#include <cstddef>

// Counts the heap allocations (global operator new in all its forms) that the calling
// thread makes while counting is on. Calls into ONNX Runtime's C API are left out of
// the count: the runtime allocates its outputs on every run by design, and what is
// measured here is the engine's own frame path. A binary that links
// AllocationCounter.cpp replaces the global allocation functions for this.
namespace allocation_counter {

void start();
// Ends counting and returns the allocations since start().
size_t stop();

template <typename F>
size_t countAllocations(F&& f) {
    start();
    f();
    return stop();
}

}  // namespace allocation_counter
