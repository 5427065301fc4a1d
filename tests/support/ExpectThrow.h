#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace tolva_test {

// Expects `f` to throw an E whose what() is exactly `text`.
template <typename E, typename F>
void expectThrowWithText(F&& f, const std::string& text) {
    try {
        f();
        FAIL() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(e.what(), text);
    }
}

// "" when `f` throws an E whose what() is exactly `text`, else what happened instead
// (for checks that run where no assertion can be recorded, such as a child process).
template <typename E, typename F>
std::string throwMismatch(F&& f, const std::string& text) {
    try {
        f();
        return "no exception, expected: " + text;
    } catch (const E& e) {
        return e.what() == text ? std::string() : "refused with: " + std::string(e.what()) + "\nexpected: " + text;
    } catch (const std::exception& e) {
        return "other exception: " + std::string(e.what());
    }
}

}  // namespace tolva_test
