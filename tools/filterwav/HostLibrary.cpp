/*
 * Opens the library and resolves each export into a typed function pointer, so a constructed
 * object has all of them set, and they stay valid only until its destructor closes the handle.
 */
#include "HostLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace {

template <typename F>
void bind(void* handle, const char* name, F& out) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        throw std::runtime_error(std::string("missing function ") + name);
    }
    out = reinterpret_cast<F>(symbol);
}

}  // namespace

HostLibrary::HostLibrary(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* err = dlerror();
        throw std::runtime_error(err != nullptr ? err : "dlopen failed");
    }
    try {
        bind(handle_, "audio_filter_on_load", on_load);
        bind(handle_, "audio_filter_create_v2", create_v2);
        bind(handle_, "audio_filter_process_int16_v2", process_int16_v2);
        bind(handle_, "audio_filter_process_float_v2", process_float_v2);
        bind(handle_, "audio_filter_destroy", destroy);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the handle must be closed
        // here.
        dlclose(handle_);
        throw;
    }
}

HostLibrary::~HostLibrary() { dlclose(handle_); }
