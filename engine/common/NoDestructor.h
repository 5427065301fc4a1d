#pragma once

#include <new>
#include <utility>

namespace TOLVA::COMMON {

// Holds a process-wide object that is built on first use and never destroyed:
// threads still running at process exit (audio threads of the host, the report
// thread) must never touch an object whose destructor already ran.
template <typename T>
class NoDestructor {
public:
    template <typename... Args>
    explicit NoDestructor(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    ~NoDestructor() = default;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace TOLVA::COMMON
