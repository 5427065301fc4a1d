#pragma once

#include <exception>

namespace tolva_fuzz {

// Runs f; the standard exceptions that bad input is expected to raise are dropped,
// anything else (a crash, an assertion) stays a finding. Returns whether f finished.
template <typename F>
bool attempt(F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// As attempt, and a failed internal assertion is dropped too: the bridge turns it
// into an error text and the session passes audio through. For inputs that pair a
// document with a network it need not fit, an assertion in the network is an
// outcome, not a finding; crashes and sanitizer reports still are.
template <typename F>
bool attemptAllowingAssertions(F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tolva_fuzz
