#pragma once

#include <exception>

namespace tolva_fuzz {

// Runs f; the standard exceptions that bad input is expected to raise are dropped,
// anything else (a crash, an assertion) stays a finding.
template <typename F>
void attempt(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

}  // namespace tolva_fuzz
