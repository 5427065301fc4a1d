#pragma once

#include <cstddef>

// Counts the heap calls of the whole process while counting is on, at the level of
// the C allocator (malloc, calloc, realloc, the aligned forms, free), so that calls
// made inside ONNX Runtime, OpenBLAS or any other library count as well as the
// engine's own (operator new and delete reach the allocator too). A binary that
// links AllocationCounter.cpp replaces the allocator's entry points for this; under a
// sanitizer, whose runtime owns them, it hooks the sanitizer's allocator instead.
namespace allocation_counter {

struct Counts {
    size_t allocations = 0;  // malloc, calloc, realloc and the aligned forms
    size_t frees = 0;        // free of a block (free of a null pointer is no heap call)
    size_t calls() const { return allocations + frees; }
};

void start();
// Ends counting and returns the calls since start().
Counts stop();

template <typename F>
Counts count(F&& f) {
    start();
    f();
    return stop();
}

}  // namespace allocation_counter
