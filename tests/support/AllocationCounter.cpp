// The replaced operators pair malloc with free; inlined into their callers GCC takes
// them for the library's operator new and warns about the pairing.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "support/AllocationCounter.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include <onnxruntime_c_api.h>

namespace {

thread_local bool counting = false;
thread_local size_t allocations = 0;
thread_local int insideRuntime = 0;

void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (counting && insideRuntime == 0) ++allocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
    } else {
        p = std::malloc(size);
    }
    return p;
}

// Wraps one entry of ONNX Runtime's API table so that allocations inside it are not
// counted.
struct InsideRuntime {
    InsideRuntime() { ++insideRuntime; }
    ~InsideRuntime() { --insideRuntime; }
    InsideRuntime(const InsideRuntime&) = delete;
    InsideRuntime& operator=(const InsideRuntime&) = delete;
};

template <auto Field>
struct Uncounted;

// The release functions are declared without noexcept, the others with it.
template <typename R, typename... A, bool NoThrow, R (*OrtApi::*Field)(A...) noexcept(NoThrow)>
struct Uncounted<Field> {
    static inline R (*real)(A...) noexcept(NoThrow) = nullptr;
    static R call(A... args) noexcept(NoThrow) {
        InsideRuntime inside;
        return real(args...);
    }
    static void install(OrtApi& api) {
        real = api.*Field;
        api.*Field = &call;
    }
};

template <auto... Fields>
void installAll(OrtApi& api) {
    (Uncounted<Fields>::install(api), ...);
}

using RealGetApiBase = const OrtApiBase* (*)() noexcept;

// With this binary's definition in place nothing else asks for the runtime's library,
// so the linker may leave it out: it is opened here.
const OrtApiBase* realApiBase() {
    static void* const library = dlopen("libonnxruntime.so.1", RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) std::abort();
    const auto real = reinterpret_cast<RealGetApiBase>(dlsym(library, "OrtGetApiBase"));
    if (real == nullptr) std::abort();
    return real();
}

const OrtApi* uncountedApi(uint32_t version) noexcept {
    const OrtApi* table = realApiBase()->GetApi(version);
    if (table == nullptr) return nullptr;
    static OrtApi copy = [table] {
        OrtApi api = *table;
        installAll<&OrtApi::Run, &OrtApi::CreateTensorAsOrtValue, &OrtApi::GetTensorMutableData,
                   &OrtApi::ReleaseValue, &OrtApi::GetTensorTypeAndShape, &OrtApi::GetDimensionsCount,
                   &OrtApi::GetDimensions, &OrtApi::GetTensorElementType, &OrtApi::ReleaseTensorTypeAndShapeInfo,
                   &OrtApi::GetTensorShapeElementCount, &OrtApi::ReleaseStatus, &OrtApi::GetErrorMessage,
                   &OrtApi::GetErrorCode, &OrtApi::CreateStatus>(api);
        return api;
    }();
    return &copy;
}

const char* uncountedVersion() noexcept { return realApiBase()->GetVersionString(); }

}  // namespace

// The engine fetches ONNX Runtime's table through this entry point; this binary's
// definition comes first and hands out the wrapped table.
extern "C" const OrtApiBase* OrtGetApiBase(void) noexcept {
    static const OrtApiBase base{&uncountedApi, &uncountedVersion};
    return &base;
}

namespace allocation_counter {

void start() {
    allocations = 0;
    counting = true;
}

size_t stop() {
    counting = false;
    return allocations;
}

}  // namespace allocation_counter

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = allocate(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return ::operator new(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
