/*
 * Pins down how bytes become text at the bridge, where the two conversions treat ill-formed UTF-8
 * in opposite ways. bridge::errorText repairs it and still returns a string, while
 * bridge::utf8ToWide refuses it with std::range_error, so a damaged path is not silently turned
 * into another one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sdk/BridgeText.h"

namespace {

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

TEST(BridgeText, ErrorTextIsCutAtNulAndRepaired) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "plain"},
        {std::string("ab\0cd", 5), "ab"},
        {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xB5"},
        {"a\x80z", "a" + kBad + "z"},
        {"\xC0\x80", kBad + kBad},                  // overlong
        {"\xED\xA0\x80", kBad + kBad + kBad},       // surrogate
        {"\xE6\x97", kBad},                         // truncated: one maximal subpart
        {"\xE6\x97z", kBad + "z"},
        {"\xF0\x9F\x8E", kBad},
        {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},  // above U+10FFFF
        {"\xFF", kBad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(bridge::errorText(c.in), c.out);
    }
}

TEST(BridgeText, PathsDecodeOneCharacterPerCodePoint) {
    EXPECT_EQ(bridge::utf8ToWide("m\xC3\xB6" "del-\xE6\x97\xA5.tiv"), L"m\u00F6del-\u65E5.tiv");
    // Needs a wchar_t of 32 bits: one element then holds 0x1F3B5 whole, where a 16-bit one would
    // need a surrogate pair.
    EXPECT_EQ(bridge::utf8ToWide("\xF0\x9F\x8E\xB5"), std::wstring(1, static_cast<wchar_t>(0x1F3B5)));
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFF"}) {
        try {
            bridge::utf8ToWide(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::range_error& e) {
            // The exact text matters because callers see it: opening a session on such a path
            // reports it after the SDK prefix.
            EXPECT_STREQ(e.what(), "wstring_convert::from_bytes");
        }
    }
}

}  // namespace
