/*
 * Checks the C interface call by call: status codes, the exact records written to standard error,
 * and the samples that come out when filtering works, fails or is not possible. Tests on the CApi
 * fixture register a connection, open sessions on small test models and compare captured records.
 * A failure is expected to be recorded once, after which audio passes through unfiltered. The
 * tests at the end inspect the built library files with nm and readelf and load nothing.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CApiFixture.h"

using capi_test::CApi;
using capi_test::records;

namespace {

// Lets unique_ptr close a session when a test ends early at an ASSERT. unique_ptr does not call
// its deleter for a null pointer, so a refused create needs no special handling.
struct SessionCloser {
    void operator()(void* s) const { audio_filter_destroy(s); }
};
using Session = std::unique_ptr<void, SessionCloser>;

// Returns rising samples, so that a shifted, repeated or skipped one shows up in a comparison.
// ramp(480, -200) runs from -200 to 279, well inside int16_t even when doubled.
std::vector<int16_t> ramp(std::size_t n, int start = 1) {
    std::vector<int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<int16_t>(start + static_cast<int>(i));
    }
    return v;
}

}  // namespace

TEST_F(CApi, OnLoadStatusTable) {
    tolva_test::StderrCapture capture;
    struct Case {
        const char* doc;
        int32_t status;
        std::vector<std::string> records;
    };
    // The rows also fix the order of the checks: with both fields empty the missing token is
    // reported (8), and the missing url (9) only once a token is there. The last row gives the
    // fields as an array, in the order url, token.
    const std::vector<Case> cases = {
        {nullptr, 1, {R"(code=101 msg="initialization options are missing")"}},
        {"{\"url\":\"\xff\"}", 2, {R"(code=102 msg="initialization options are not valid UTF-8")"}},
        {"{\"url\":\"u\"", 3,
         {R"(code=103 msg="initialization options could not be parsed" detail="EOF while parsing an object at line 1 column 11")"}},
        {R"({"url":"u","url":"u","token":"t"})", 3,
         {R"(code=103 msg="initialization options could not be parsed" detail="duplicate field `url` at line 1 column 12")"}},
        {R"({"url":"","token":""})", 8, {R"(code=104 msg="initialization options are missing a token")"}},
        {R"({"url":"","token":"t"})", 9, {R"(code=105 msg="initialization options are missing a url")"}},
        {R"({"url":"wss://h.example","token":"t"})", 0, {}},
        {R"(["wss://h.example","t2"])", 0, {}},
    };
    // The capture spans the whole table and its list only grows, so each row is compared with the
    // records after the first seen ones. A row that should log nothing must add nothing.
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc ? c.doc : "(null)");
        EXPECT_EQ(audio_filter_on_load(c.doc), c.status);
        const auto all = records(capture);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(seen), all.end()), c.records);
        seen = all.size();
    }
}

// A token never reaches standard error, whatever is wrong with the document.
TEST_F(CApi, TokenNeverLogged) {
    tolva_test::StderrCapture capture;
    // The literal is split after \x01 because C is a hexadecimal digit: written in one piece, the
    // escape would swallow it and change the token. The raw control character is what makes the
    // JSON invalid.
    EXPECT_EQ(audio_filter_on_load("{\"url\":\"u\",\"token\":\"SE\x01" "CRET\"}"), 3);
    EXPECT_EQ(audio_filter_on_load(R"({"url":"u","token":"SECRET\x"})"), 3);
    EXPECT_EQ(audio_filter_on_load(R"({"url":"u","token":"SECRET")"), 3);
    // In the array form the first element is the url, so here the secret text stands in the wrong
    // field and the token is absent. It must stay out of the log all the same.
    EXPECT_EQ(audio_filter_on_load(R"(["SECRET"])"), 3);
    // Four records prove that each failure was logged, so the search below does not pass merely
    // because nothing was written.
    EXPECT_EQ(records(capture).size(), 4u);
    // Searches for CRET because the first document breaks the word after SE, and this part occurs
    // whole in all four.
    EXPECT_EQ(capture.text().find("CRET"), std::string::npos) << capture.text();
}

TEST_F(CApi, CreateFailureTable) {
    load();
    const std::string good = model("scale=1\n");
    struct Case {
        uint32_t in;
        uint32_t out;
        const char* options;  // nullptr: NULL argument
        const char* info;
        // The complete expected record. An empty string marks the row whose reason ends in the
        // engine's own text, where only the start is compared.
        std::string record;
    };
    const std::string opts = options(good);
    const std::string info = stream();
    // The file is absent but its name ends in an accepted suffix, so the request passes the model
    // check and fails in the engine.
    const std::string missing_model = options((dir_.path() / "missing-noisefilter-a.tiv").string());
    // The path mixes a quote, a backslash and a newline, which the record must escape so that it
    // stays on one line. The capital A is what makes the suffix unsupported, so the match is
    // case-sensitive.
    const std::string odd = R"({"modelPath":"a\"b\\c\nnoisefilter-A.tiv"})";
    // The engine would open the path only up to the NUL: any file could pass as a model.
    const std::string nul_path = (dir_.path() / "plain").string();
    // The file up to the NUL really exists and is a valid test model, so the refusal comes from
    // the name and not from a missing file.
    tolva_test::writeFile(nul_path, "TESTPROC\n");
    const std::string with_nul = R"({"modelPath":")" + nul_path + R"(\u0000noisefilter-a.tiv"})";
    const std::string nul_record = R"(code=117 msg="unsupported model" model=")" + nul_path + R"(\0noisefilter-a.tiv")";
    const std::string unregistered = stream("https://nowhere.example");
    // Valid JSON without trackId. Its record carries no parse detail, unlike the one for session
    // options.
    const std::string no_track =
        R"({"url":"wss://h.example","roomId":"r","roomName":"n","participantIdentity":"i","participantId":"p"})";
    // Rows with several faults fix the order of the checks. The rates 12000 and 22050 on an
    // unknown connection give 209, the same pair on a known one gives 115 for the input rate, and
    // 116 appears only once the input rate is valid.
    const std::vector<Case> cases = {
        {48000, 48000, nullptr, info.c_str(), R"(code=110 msg="session arguments are missing")"},
        {48000, 48000, opts.c_str(), nullptr, R"(code=110 msg="session arguments are missing")"},
        {48000, 48000, "{\"modelPath\":\"\xc3\"}", info.c_str(), R"(code=111 msg="session options are not valid UTF-8")"},
        {48000, 48000, R"({"modelPath":1})", info.c_str(),
         R"(code=112 msg="session options could not be parsed" detail="invalid type: number, expected a string at line 1 column 14")"},
        {48000, 48000, R"({"modelPath":"m","useFloat":"true"})", info.c_str(),
         R"(code=112 msg="session options could not be parsed" detail="invalid type: string, expected a boolean at line 1 column 29")"},
        {48000, 48000, opts.c_str(), "{\"url\":\"\xed\xa0\x80\"}", R"(code=113 msg="stream info is not valid UTF-8")"},
        {48000, 48000, opts.c_str(), no_track.c_str(), R"(code=114 msg="stream info could not be parsed")"},
        // The connection is checked before the rates and the model.
        {12000, 22050, R"({"modelPath":"x"})", unregistered.c_str(),
         R"(code=209 msg="noise cancellation was not initialized for this connection" url="https://nowhere.example")"},
        {12000, 22050, opts.c_str(), info.c_str(), R"(code=115 msg="unsupported sample rate" rate=12000)"},
        {48000, 22050, opts.c_str(), info.c_str(), R"(code=116 msg="unsupported sample rate" rate=22050)"},
        {48000, 48000, odd.c_str(), info.c_str(), R"(code=117 msg="unsupported model" model="a\"b\\c\nnoisefilter-A.tiv")"},
        {48000, 48000, with_nul.c_str(), info.c_str(), nul_record},
        {48000, 48000, missing_model.c_str(), info.c_str(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "(null)");
        // A new capture for each row, so that the count of one record applies to this call alone.
        tolva_test::StderrCapture capture;
        EXPECT_EQ(audio_filter_create_v2(c.in, c.out, c.options, c.info), nullptr);
        const auto got = records(capture);
        ASSERT_EQ(got.size(), 1u) << capture.text();
        EXPECT_EQ(capture.lines().size(), 1u) << capture.text();  // the record and nothing else
        if (!c.record.empty()) {
            EXPECT_EQ(got[0], c.record);
        } else {
            EXPECT_TRUE(got[0].starts_with(
                R"(code=118 msg="could not start noise cancellation for this stream" reason="tolva sdk error: NcSession::initSession: Invalid model or configuration: )"))
                << got[0];
        }
    }
}

// Each of the three accepted suffixes opens a session from an otherwise identical model file, so
// the name alone decides whether a model is supported.
TEST_F(CApi, ModelKindsByPathSuffix) {
    load();
    for (const char* name : {"noisefilter-a.tiv", "voicefilter-b.tiv", "voicefilter-c.tiv"}) {
        Session s(audio_filter_create(16000, options(model("", name)).c_str(), stream().c_str()));
        EXPECT_NE(s.get(), nullptr) << name;
    }
}

TEST_F(CApi, CreateIsCreateV2WithOneRate) {
    load();
    const std::string opts = options(model("scale=2\n"));
    Session a(audio_filter_create(48000, opts.c_str(), stream().c_str()));
    Session b(audio_filter_create_v2(48000, 48000, opts.c_str(), stream().c_str()));
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    const auto in = ramp(480);
    // The second buffer starts at 7 and the first at 0, so two calls that wrote nothing would not
    // compare equal.
    std::vector<int16_t> out_a(480), out_b(480, 7);
    audio_filter_process_int16(a.get(), 480, in.data(), out_a.data());
    audio_filter_process_int16_v2(b.get(), 480, in.data(), 480, out_b.data());
    EXPECT_EQ(out_a, out_b);
    // Rules out that both calls merely copied the input: in[10] is 11, so the filtered value is
    // 22.
    EXPECT_EQ(out_a[10], 2 * in[10]);
}

// The first frame fails in the engine (fail_at=1), so these frames show the
// pass-through values.
TEST_F(CApi, PassThroughValues) {
    load();
    tolva_test::StderrCapture capture;
    Session s16(audio_filter_create(16000, options(model("fail_at=1\n")).c_str(), stream().c_str()));
    ASSERT_NE(s16.get(), nullptr);
    // Two samples stretched to four are read at positions 0, 0.5, 1 and 1.5. Halfway between 0 and
    // 3 is 1.5, which is rounded to 2 and not cut to 1, and -1.5 likewise becomes -2. Position 1.5
    // lies past the last sample, so that sample is repeated.
    const std::vector<std::pair<std::vector<int16_t>, std::vector<int16_t>>> table = {
        {{0, 3}, {0, 2, 3, 3}},
        {{0, -3}, {0, -2, -3, -3}},
    };
    for (const auto& [in, expected] : table) {
        std::vector<int16_t> out(4, 99);
        audio_filter_process_int16_v2(s16.get(), in.size(), in.data(), out.size(), out.data());
        EXPECT_EQ(out, expected);
    }
    // One side empty: the output stays untouched.
    std::vector<int16_t> untouched(3, 99);
    const std::vector<int16_t> two{1, 2};
    audio_filter_process_int16_v2(s16.get(), 2, two.data(), 0, untouched.data());
    audio_filter_process_int16_v2(s16.get(), 0, two.data(), 3, untouched.data());
    EXPECT_EQ(untouched, (std::vector<int16_t>(3, 99)));

    Session sf(audio_filter_create(16000, options(model("fail_at=1\n", "voicefilter-b.tiv"), true).c_str(),
                                   stream().c_str()));
    ASSERT_NE(sf.get(), nullptr);
    const std::vector<float> in{1, 2, 3, 4};
    std::vector<float> out(2);
    // Four samples reduced to two are read at positions 0 and 2, which gives 1 and 3. Samples in
    // between are skipped, not averaged.
    audio_filter_process_float_v2(sf.get(), 4, in.data(), 2, out.data());
    EXPECT_EQ(out, (std::vector<float>{1, 3}));

    const auto got = records(capture);
    // One record for each session, although the int16 session was called four times.
    ASSERT_EQ(got.size(), 2u) << capture.text();
    for (const auto& r : got) {
        EXPECT_TRUE(r.starts_with(R"(code=119 msg="noise cancellation stopped for this stream; audio continues unfiltered" reason="tolva sdk error: )"))
            << r;
    }
}

// The model would double frames again after its failure at frame 3, but the session must not go
// back to it. Frames 1 and 2 come out doubled, and frame 3 and all later ones equal their input.
TEST_F(CApi, FailureSwitchIsOneWay) {
    load();
    tolva_test::StderrCapture capture;
    Session s(audio_filter_create(48000, options(model("scale=2\nfail_at=3\n")).c_str(), stream().c_str()));
    ASSERT_NE(s.get(), nullptr);
    for (int frame = 1; frame <= 6; ++frame) {
        // Each frame starts at a different value, so output left over from the previous frame
        // cannot pass for the current one.
        const auto in = ramp(480, frame * 10);
        std::vector<int16_t> out(480);
        audio_filter_process_int16(s.get(), 480, in.data(), out.data());
        for (std::size_t i = 0; i < 480; ++i) {
            ASSERT_EQ(out[i], frame < 3 ? 2 * in[i] : in[i]) << "frame " << frame << " sample " << i;
        }
    }
    const auto got = records(capture);
    ASSERT_EQ(got.size(), 1u) << capture.text();
    EXPECT_TRUE(got[0].starts_with("code=119 ")) << got[0];
}

TEST_F(CApi, AssertionInTheEngineBecomesUnknownException) {
    load();
    tolva_test::StderrCapture capture;
    Session s(audio_filter_create(16000, options(model("assert_at=1\n")).c_str(), stream().c_str()));
    ASSERT_NE(s.get(), nullptr);
    const auto in = ramp(160);
    std::vector<int16_t> out(160);
    audio_filter_process_int16(s.get(), 160, in.data(), out.data());
    // The frame during which the assertion fails is itself handed back as its input, so the host
    // hears no gap.
    EXPECT_EQ(out, in);
    const auto got = records(capture);
    ASSERT_EQ(got.size(), 1u) << capture.text();
    EXPECT_EQ(got[0], R"(code=119 msg="noise cancellation stopped for this stream; audio continues unfiltered" )"
                      R"(reason="tolva sdk error: Unknown exception")");
}

// The test processor refuses to convert (convert=no): the session runs the engine at
// the input rate and interpolates its output; the refusal is recorded once.
TEST_F(CApi, OutputRateConversionWhenTheModelRefusesThePair) {
    setenv("QX_NC_LOG", "quenrix-nc=info", 1);
    load();
    tolva_test::StderrCapture capture;
    const std::string opts = options(model("scale=2\nconvert=no\n"));
    // Two sessions ask for the same model and the same pair of rates, but only the first may write
    // the fallback record. The second relies on the refusal being remembered.
    Session first(audio_filter_create_v2(48000, 16000, opts.c_str(), stream().c_str()));
    Session second(audio_filter_create_v2(48000, 16000, opts.c_str(), stream().c_str()));
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    const auto got = records(capture);
    ASSERT_EQ(got.size(), 1u) << capture.text();
    EXPECT_TRUE(got[0].starts_with(R"(code=120 msg="model cannot convert between the requested rates; running it at )"
                                   R"(the input rate" input_rate=48000 output_rate=16000 reason="tolva sdk error: )"))
        << got[0];

    const auto in = ramp(480, -200);
    for (void* s : {first.get(), second.get()}) {
        std::vector<int16_t> out(160);
        audio_filter_process_int16_v2(s, 480, in.data(), 160, out.data());
        for (std::size_t i = 0; i < 160; ++i) {
            // Going from 480 samples to 160 takes positions 0, 3, 6 and so on, which need no
            // blending. For example out[1] is twice in[3]: in[3] is -197, so -394.
            ASSERT_EQ(out[i], 2 * in[3 * i]) << i;  // every third doubled sample
        }
    }
    EXPECT_EQ(records(capture).size(), 1u) << capture.text();
}

TEST_F(CApi, EngineConvertsWhenItCan) {
    // At this level the fallback record with code 120 would be written, as the neighbouring tests
    // show, so the empty list at the end means that the engine converted the rates itself.
    setenv("QX_NC_LOG", "quenrix-nc=info", 1);
    load();
    tolva_test::StderrCapture capture;
    Session s(audio_filter_create_v2(16000, 48000, options(model("scale=1\n"), true).c_str(), stream().c_str()));
    ASSERT_NE(s.get(), nullptr);
    // A constant signal keeps its value under the engine's conversion and under interpolation
    // alike. The sample check therefore shows only that audio came through, and the records tell
    // the two paths apart.
    std::vector<float> in(160, 0.25f), out(480);
    audio_filter_process_float_v2(s.get(), 160, in.data(), 480, out.data());
    EXPECT_FLOAT_EQ(out[100], 0.25f);
    EXPECT_TRUE(records(capture).empty()) << capture.text();
}

TEST_F(CApi, MissingModelWithUnequalRatesFallsBackThenFails) {
    setenv("QX_NC_LOG", "quenrix-nc=info", 1);
    load();
    tolva_test::StderrCapture capture;
    const std::string opts = options((dir_.path() / "none-noisefilter-a.tiv").string());
    EXPECT_EQ(audio_filter_create_v2(48000, 16000, opts.c_str(), stream().c_str()), nullptr);
    EXPECT_EQ(audio_filter_create_v2(48000, 16000, opts.c_str(), stream().c_str()), nullptr);
    const auto got = records(capture);
    // Two calls give three records. The first call tries 48000 to 16000, notes the fallback (120),
    // tries again at the input rate and fails (118). The second goes straight to the input rate
    // and fails there.
    ASSERT_EQ(got.size(), 3u) << capture.text();
    EXPECT_TRUE(got[0].starts_with("code=120 ")) << got[0];
    EXPECT_TRUE(got[1].starts_with("code=118 ")) << got[1];
    EXPECT_TRUE(got[2].starts_with("code=118 ")) << got[2];  // the pair is cached as unsupported
}

// Wrong sample type or NULL buffers: nothing is filtered, nothing counted.
TEST_F(CApi, MismatchedCallsAndNullBuffers) {
    load();
    tolva_test::StderrCapture capture;
    Session s(audio_filter_create(16000, options(model("scale=2\n")).c_str(), stream().c_str()));
    ASSERT_NE(s.get(), nullptr);
    const std::vector<float> fin(160, 0.5f);
    std::vector<float> fout(160, 9.0f);
    // The session was opened for int16, so a float frame is copied without reaching the engine.
    // This is not a failure: nothing is logged and the session does not switch to passing audio
    // through.
    audio_filter_process_float(s.get(), 160, fin.data(), fout.data());
    EXPECT_EQ(fout, fin);  // passed through unfiltered

    std::vector<int16_t> out(160, 7);
    const auto in = ramp(160);
    audio_filter_process_int16(s.get(), 160, nullptr, out.data());
    audio_filter_process_int16(s.get(), 160, in.data(), nullptr);
    // Both calls with a NULL buffer must leave the output alone, even the first one, where the
    // output buffer itself is usable.
    EXPECT_EQ(out, std::vector<int16_t>(160, 7));
    // With a NULL session there is nothing to filter with, so the calls need only return and log
    // nothing.
    audio_filter_process_int16(nullptr, 160, in.data(), out.data());
    audio_filter_process_float(nullptr, 160, fin.data(), fout.data());

    audio_filter_process_int16(s.get(), 160, in.data(), out.data());
    EXPECT_EQ(out[5], 2 * in[5]);  // the session still filters
    EXPECT_TRUE(records(capture).empty()) << capture.text();
}

TEST_F(CApi, UpdateCallsWriteNothing) {
    load();
    Session s(audio_filter_create(16000, options(model("")).c_str(), stream().c_str()));
    ASSERT_NE(s.get(), nullptr);
    // Created after the session is open, so that only the calls below are judged.
    tolva_test::StderrCapture capture;
    // Each call is refused for a different reason: no session, no document, bad UTF-8, missing
    // fields, broken JSON, and last a complete document for a connection that was not registered.
    // Updates return nothing, so the host gets no sign of a refusal, and the log must stay silent
    // too.
    audio_filter_update_stream_info(nullptr, stream().c_str());
    audio_filter_update_stream_info(s.get(), nullptr);
    audio_filter_update_stream_info(s.get(), "\xff");
    audio_filter_update_stream_info(s.get(), R"({"url":"u"})");
    audio_filter_update_stream_info(s.get(), "[");
    audio_filter_update_stream_info(s.get(), stream("wss://other.example").c_str());
    // Tokens follow the same rule: a NULL argument, ill-formed UTF-8, an unknown url and an empty
    // token are each ignored without a record.
    audio_filter_update_token(nullptr, "t");
    audio_filter_update_token("ws://127.0.0.1:9", nullptr);
    audio_filter_update_token("ws://127.0.0.1:9", "\xc0\x80");
    audio_filter_update_token("wss://unknown.example", "t");
    audio_filter_update_token("ws://127.0.0.1:9", "");
    // Destroying NULL is allowed and does nothing, as with free.
    audio_filter_destroy(nullptr);
    EXPECT_EQ(capture.text(), "");
}

// Both builds of the library: the test twin and the shipped one.
class CApiLibrary : public ::testing::TestWithParam<const char*> {};

// The exported symbols are exactly the ten functions of the C interface.
TEST_P(CApiLibrary, ExportsExactlyTheTenFunctions) {
    // The path is put in single quotes for the shell, so one with spaces still works, but one with
    // a single quote would not. The -D option lists the dynamic symbols, which are what a host can
    // link against.
    const std::string command = std::string("nm -D --defined-only '") + GetParam() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const auto space = text.rfind(' ');
        // A line of nm ends in the symbol name, after the address and the type letter, so the text
        // behind the last space is the name.
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    // pclose returns the exit status of the command. A missing tool or library is therefore
    // reported as such and not as an empty set of symbols.
    ASSERT_EQ(pclose(pipe), 0);
    // Set equality works in both directions: an extra symbol that leaks out of the library fails
    // the test just as a missing function does.
    EXPECT_EQ(names, (std::set<std::string>{"audio_filter_on_load", "audio_filter_create", "audio_filter_create_v2",
                                            "audio_filter_process_int16", "audio_filter_process_int16_v2",
                                            "audio_filter_process_float", "audio_filter_process_float_v2",
                                            "audio_filter_update_stream_info", "audio_filter_update_token",
                                            "audio_filter_destroy"}));
}

// The library stays loaded once opened: the report thread may run its code after a
// host closes it.
TEST_P(CApiLibrary, IsNeverUnloaded) {
    FILE* pipe = popen((std::string("readelf -d '") + GetParam() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        text += buf;
    }
    ASSERT_EQ(pclose(pipe), 0);
    // With this flag in the dynamic section, the loader keeps the library mapped after dlclose, so
    // code still running on its threads does not vanish.
    EXPECT_NE(text.find("NODELETE"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Builds, CApiLibrary, ::testing::Values(TOLVA_NC_LIBRARY, TOLVA_AUDIO_FILTER_LIBRARY),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The names follow the order of the values above: index 0 is the test
                             // build. Any further value would also be called Shipped, and
                             // GoogleTest requires unique names, so a new build needs its own case
                             // here.
                             return std::string(info.index == 0 ? "TestTwin" : "Shipped");
                         });
