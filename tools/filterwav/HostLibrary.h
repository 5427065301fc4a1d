#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_filter.h"

// The filter library opened with dlopen, as a host application loads it, with the
// exports this program uses.
class HostLibrary {
public:
    // Throws std::runtime_error with dlerror()'s text when the library or one of
    // the functions cannot be found.
    explicit HostLibrary(const std::string& path);
    ~HostLibrary();
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;

    decltype(&audio_filter_on_load) on_load = nullptr;
    decltype(&audio_filter_create_v2) create_v2 = nullptr;
    decltype(&audio_filter_process_int16_v2) process_int16_v2 = nullptr;
    decltype(&audio_filter_process_float_v2) process_float_v2 = nullptr;
    decltype(&audio_filter_destroy) destroy = nullptr;

private:
    void* handle_ = nullptr;
};
