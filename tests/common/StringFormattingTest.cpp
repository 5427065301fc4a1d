/*
 * Checks that formatString replaces each "{}" from left to right with the next argument, and that
 * arguments of other types are first turned into text by streaming.
 */
#include <gtest/gtest.h>

#include "common/StringFormatting.h"

using TOLVA::COMMON::StringFormatting::formatString;

TEST(StringFormatting, Table) {
    struct Case {
        std::string format;
        std::vector<std::string> args;
        std::string expected;
    };
    // Spare placeholders stay and spare arguments are dropped. Inserted text is not scanned again:
    // "{}{}" with "{}" and "z" gives "{}z", not "z{}". Doubled braces are no escape, so "{{}}"
    // becomes "{x}".
    const std::vector<Case> cases = {
        {"a {} b {}", {"1"}, "a 1 b {}"},
        {"a {}", {"1", "2"}, "a 1"},
        {"{}{}", {"{}", "z"}, "{}z"},
        {"no placeholder", {"x", "y"}, "no placeholder"},
        {"{ }", {"x"}, "{ }"},
        {"", {"x"}, ""},
        {"{}", {}, "{}"},
        {"{{}}", {"x"}, "{x}"},
        {"{}-{}-{}", {"a", "b", "c"}, "a-b-c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatString(c.format, c.args), c.expected) << c.format;
    }
}

TEST(StringFormatting, VariadicUsesStreamText) {
    EXPECT_EQ(formatString(std::string("Failed {}: {}"), std::string("dir"), "boom"), "Failed dir: boom");
    // Stream output gives "1.5", where std::to_string would give "1.500000".
    EXPECT_EQ(formatString(std::string("{} {} {}"), 42, 1.5, 'c'), "42 1.5 c");
    const char* cstr = "C";
    EXPECT_EQ(formatString(std::string("<{}>"), cstr), "<C>");
}
