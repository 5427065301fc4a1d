#include "support/AllocationCounter.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>

namespace {

// Every thread's calls count: ONNX Runtime may run a network on its own threads.
std::atomic<bool> counting{false};
std::atomic<size_t> allocations{0};
std::atomic<size_t> frees{0};

void noteAllocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

void noteFree(const volatile void* p) {
    if (p != nullptr && counting.load(std::memory_order_relaxed)) frees.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace allocation_counter {

void start() {
    allocations = 0;
    frees = 0;
    counting = true;
}

Counts stop() {
    counting = false;
    return {allocations.load(), frees.load()};
}

}  // namespace allocation_counter

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizer's runtime owns the allocator's entry points; it calls these hooks for
// every block it hands out or takes back.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {

void onMalloc(const volatile void*, size_t) { noteAllocation(); }

[[maybe_unused]] const bool hooked = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &noteFree) != 0;

}  // namespace

#else

// This binary's definitions come before the C library's for every caller in the
// process, shared libraries included; each counts and hands over to the C library's
// own allocator, so blocks may be freed by whichever entry point.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(p, size);
}

void free(void* p) noexcept {
    noteFree(p);
    __libc_free(p);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    noteAllocation();
    if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}

void* valloc(size_t size) noexcept {
    noteAllocation();
    return __libc_valloc(size);
}

void* pvalloc(size_t size) noexcept {
    noteAllocation();
    return __libc_pvalloc(size);
}
}

#endif
