#pragma once

#include <gtest/gtest.h>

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

}  // namespace tolva_test
