/*
 * Checks the readers that turn JSON option documents into plugin structs, each giving either a
 * value or an error text with line and column. Tables of documents run through check_table, which
 * flattens a good result with show and compares it, or else compares the error word for word.
 * Documents may be objects with named fields or arrays in field order. Unknown object keys are
 * skipped, but their values still have to be valid JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/options/OptionDocuments.h"

using plugin::read_stream_info;
using plugin::read_tolva_global_options;
using plugin::read_tolva_options;

namespace {

// A document and what reading it gives: the fields joined by '|', or the error.
struct Case {
    std::string doc;
    bool ok;
    std::string expected;
};

// These overloads have to stay above check_table: the template finds them by ordinary lookup at
// its definition, because argument-dependent lookup searches namespace plugin and not this unnamed
// one.
std::string show(const plugin::TolvaGlobalOptions& o) { return o.url + "|" + o.token; }
std::string show(const plugin::TolvaOptions& o) { return o.model_path + "|" + (o.use_float ? "true" : "false"); }
std::string show(const plugin::StreamInfo& s) {
    return s.url + "|" + s.room_id + "|" + s.room_name + "|" + s.participant_identity + "|" + s.participant_id +
           "|" + s.track_id;
}

template <typename Read>
void check_table(const std::vector<Case>& cases, Read read) {
    // A wrong outcome trips an ASSERT, which leaves this function and skips the remaining rows. A
    // wrong text only trips an EXPECT, so the later rows still run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        const auto result = read(c.doc);
        if (c.ok) {
            ASSERT_TRUE(result.value.has_value()) << result.error;
            EXPECT_EQ(show(*result.value), c.expected);
        } else {
            ASSERT_FALSE(result.value.has_value());
            EXPECT_EQ(result.error, c.expected);
        }
    }
}

}  // namespace

TEST(OptionDocuments, LoadOptionsTable) {
    // Columns count from 1 and point at the character that exposes the fault. In the duplicate row
    // the brace is column 1, "url" takes 2 to 6, the colon 7, "u" 8 to 10 and the comma 11, so the
    // second key starts at 12. A missing field is noticed only at the closing brace, which is
    // column 13 in {"token":"t"}. Input that ends too early is reported one past its last
    // character: 22 characters give column 23, and an empty document gives column 1.
    check_table(
        {
            {R"({"url":"wss://a.example","token":"t"})", true, "wss://a.example|t"},
            {R"({"token":"t","url":"u"})", true, "u|t"},
            {R"({"url":"u","extra":[1,{"k":null}],"token":"t"})", true, "u|t"},
            {R"({"url":"","token":""})", true, "|"},
            {R"({"ur\u006c":"a\"b\\c\/","token":"\ud83d\ude00"})", true, "a\"b\\c/|\xF0\x9F\x98\x80"},
            {" \t\r\n{\"url\":\"u\",\"token\":\"t\"} \n", true, "u|t"},
            {R"(["u","t"])", true, "u|t"},
            {R"({"url":"u","url":"u","token":"t"})", false, "duplicate field `url` at line 1 column 12"},
            {R"({"token":"t"})", false, "missing field `url` at line 1 column 13"},
            {R"({})", false, "missing field `url` at line 1 column 2"},
            {R"({"url":"u"})", false, "missing field `token` at line 1 column 11"},
            {R"({"URL":"u","token":"t"})", false, "missing field `url` at line 1 column 23"},
            {R"(["u"])", false, "invalid length 1, expected struct TolvaGlobalOptions with 2 elements at line 1 column 5"},
            {R"(["u","t","x"])", false,
             "too many elements, expected struct TolvaGlobalOptions with 2 elements at line 1 column 10"},
            {R"(5)", false, "invalid type: number, expected struct TolvaGlobalOptions at line 1 column 1"},
            {R"(null)", false, "invalid type: null, expected struct TolvaGlobalOptions at line 1 column 1"},
            {"{\"url\":\"u\",\n  \"token\":5}", false, "invalid type: number, expected a string at line 2 column 11"},
            {R"({"url":"u","token":"t"} x)", false, "trailing characters at line 1 column 25"},
            {R"({"url":"u","token":"t"}{})", false, "trailing characters at line 1 column 24"},
            {R"({"url":"u","token":"t",})", false, "trailing comma at line 1 column 24"},
            {R"({"url":"u" "token":"t"})", false, "expected `,` or `}` at line 1 column 12"},
            {R"({url:"u"})", false, "key must be a string at line 1 column 2"},
            {R"({"url" "u"})", false, "expected `:` at line 1 column 8"},
            {R"({"url":nul})", false, "expected ident at line 1 column 11"},
            {R"({"url":NaN})", false, "expected value at line 1 column 8"},
            {R"({"url":"u","token":"t","x":01})", false, "invalid number at line 1 column 29"},
            {R"({"url":"u","token":"t","x":[1,]})", false, "trailing comma at line 1 column 31"},
            {R"({"url":"u","token":"t")", false, "EOF while parsing an object at line 1 column 23"},
            {"", false, "EOF while parsing a value at line 1 column 1"},
        },
        read_tolva_global_options);
}

TEST(OptionDocuments, SessionOptionsTable) {
    // useFloat may be left out, in either form, and is then false; an explicit null is refused and
    // does not count as absent. The error for an empty array speaks of 2 elements although one is
    // enough. A repeated key is refused even when both values agree.
    check_table(
        {
            {R"({"modelPath":"m.tiv"})", true, "m.tiv|false"},
            {R"({"modelPath":"m","useFloat":true})", true, "m|true"},
            {R"({"useFloat":false,"modelPath":"m"})", true, "m|false"},
            {R"(["m"])", true, "m|false"},
            {R"(["m",true])", true, "m|true"},
            {R"({"modelPath":"m","useFloat":null})", false, "invalid type: null, expected a boolean at line 1 column 29"},
            {R"({"modelPath":"m","useFloat":"true"})", false,
             "invalid type: string, expected a boolean at line 1 column 29"},
            {R"({"modelPath":null})", false, "invalid type: null, expected a string at line 1 column 14"},
            {R"({"modelPath":"m","useFloat":true,"useFloat":true})", false,
             "duplicate field `useFloat` at line 1 column 34"},
            {R"({"useFloat":true})", false, "missing field `modelPath` at line 1 column 17"},
            {R"([])", false, "invalid length 0, expected struct TolvaOptions with 2 elements at line 1 column 2"},
            {R"([true])", false, "invalid type: boolean, expected a string at line 1 column 2"},
            {R"(["m",true,1])", false,
             "too many elements, expected struct TolvaOptions with 2 elements at line 1 column 11"},
            {R"(true)", false, "invalid type: boolean, expected struct TolvaOptions at line 1 column 1"},
        },
        read_tolva_options);
}

TEST(OptionDocuments, StreamInfoTable) {
    const std::string full =
        R"({"url":"wss://h","roomId":"r1","roomName":"Room","participantIdentity":"pi","participantId":"p1","trackId":"t1"})";
    // When several fields are missing, the first in struct order is named: {"trackId":"e"} lacks
    // five and reports url.
    check_table(
        {
            {full, true, "wss://h|r1|Room|pi|p1|t1"},
            {R"(["u","a","b","c","d","e"])", true, "u|a|b|c|d|e"},
            {R"({"url":"u","roomId":"a","roomName":"b","participantIdentity":"c","participantId":"d"})", false,
             "missing field `trackId` at line 1 column 85"},
            {R"({"trackId":"e"})", false, "missing field `url` at line 1 column 15"},
            {R"({"url":"u","roomId":"a","roomName":"b","participantIdentity":"c","participantId":"d","trackId":7})",
             false, "invalid type: number, expected a string at line 1 column 96"},
            {R"(["u","a","b","c","d"])", false,
             "invalid length 5, expected struct StreamInfo with 6 elements at line 1 column 21"},
            {R"([[]])", false, "invalid type: sequence, expected a string at line 1 column 2"},
            {R"({"url":{}})", false, "invalid type: map, expected a string at line 1 column 8"},
        },
        read_stream_info);
}

TEST(OptionDocuments, StringFaults) {
    // The reported column depends on the fault. A bad escape points at the offending character: in
    // "a\q" the backslash is column 10 and the q is 11. A lone surrogate points at the backslash
    // that starts it, column 9, even if another escape follows. An escaped NUL is valid and stays
    // in the token, so the expected string is built with its length of 5.
    check_table(
        {
            {"{\"url\":\"a\x01\",\"token\":\"t\"}", false,
             "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
            {R"({"url":"a\q","token":"t"})", false, "invalid escape at line 1 column 11"},
            {R"({"url":"a\u12G4","token":"t"})", false, "invalid escape at line 1 column 14"},
            {R"({"url":"\ud800","token":"t"})", false, "lone leading surrogate in hex escape at line 1 column 9"},
            {R"({"url":"\ud800\u0041","token":"t"})", false,
             "lone leading surrogate in hex escape at line 1 column 9"},
            {R"({"url":"\udc00","token":"t"})", false, "lone trailing surrogate in hex escape at line 1 column 9"},
            {R"({"url":"abc)", false, "EOF while parsing a string at line 1 column 12"},
            {R"({"url":"u","token":"a\u0000b"})", true, std::string("u|a\0b", 5)},
        },
        read_tolva_global_options);
}

// Unknown values are skipped without recursion, so nesting depth is bounded by
// memory only.
TEST(OptionDocuments, DeeplyNestedUnknownValueIsSkipped) {
    // Deep enough that a reader using a stack frame per level would be likely to overflow. Arrays
    // and objects alternate so that both kinds of nesting are on the path.
    const std::size_t depth = 200000;
    std::string nested;
    for (std::size_t i = 0; i < depth; ++i) {
        nested += (i % 2 == 0) ? "[" : "{\"k\":";
    }
    nested += "0";
    // Closes the levels from the innermost outwards. The test i-- > 0 compares before it
    // decrements, so the unsigned index runs from depth - 1 down to 0 without wrapping in the
    // body.
    for (std::size_t i = depth; i-- > 0;) {
        nested += (i % 2 == 0) ? "]" : "}";
    }
    const auto ok = read_tolva_global_options(R"({"deep":)" + nested + R"(,"url":"u","token":"t"})");
    ASSERT_TRUE(ok.value.has_value()) << ok.error;
    EXPECT_EQ(ok.value->token, "t");

    const auto cut = read_tolva_global_options(R"({"deep":)" + std::string(depth, '['));
    ASSERT_FALSE(cut.value.has_value());
    // The prefix {"deep": is 8 characters, followed by 200000 brackets, so the end is noticed at
    // column 200009, which is depth + 9.
    EXPECT_EQ(cut.error, "EOF while parsing a value at line 1 column " + std::to_string(depth + 9));
}

// An error text names the fault, the key and the position, never the content: a
// token must not reach the log through it.
TEST(OptionDocuments, ErrorsNeverQuoteContent) {
    // The word sits in a value, an unfinished string, a repeated field, trailing text, an unknown
    // key and a bare literal. In the fourth document the literal is split after \x01 because the C
    // that follows is itself a hex digit.
    const std::vector<std::string> docs = {
        R"("SECRET")",
        R"(["SECRET"])",
        R"({"url":"u","token":"SECRET)",
        "{\"url\":\"u\",\"token\":\"SE\x01" "CRET\"}",
        R"({"url":"u","token":"SECRET\q"})",
        R"({"url":"u","token":"SECRET","token":"SECRET"})",
        R"({"url":"u","token":"SECRET"} SECRET)",
        R"({"SECRET":"u","token":"t"})",
        R"({"url":"u","token":"t","x":SECRET})",
    };
    for (const std::string& doc : docs) {
        const auto result = read_tolva_global_options(doc);
        ASSERT_FALSE(result.value.has_value()) << doc;
        EXPECT_EQ(result.error.find("SECRET"), std::string::npos) << result.error;
        // The shorter search catches an error that quotes only the part before a fault, as in the
        // document whose control character comes right after SE. New error texts must therefore
        // avoid these two capitals in a row.
        EXPECT_EQ(result.error.find("SE"), std::string::npos) << result.error;
    }
}
