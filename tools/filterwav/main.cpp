// tolva_filter_wav: filters a mono WAV file through the library, one 10 ms frame
// per call, and reports how long the frames took.
//
//   tolva_filter_wav --library <lib.so> --model <model.tiv> --in <in.wav> --out <out.wav>
//                    [--output-rate <Hz>] [--float] [--url <url>] [--token <token>]
//
// The input rate is the file's; the output rate defaults to it. The output is
// 16-bit PCM WAV. A last partial frame is padded with silence.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostLibrary.h"

namespace {

// Option values as given on the command line. The four paths start empty so that parse() can tell
// which are missing; url and token start with usable defaults and are not checked there.
struct Arguments {
    std::string library;
    std::string model;
    std::string input;
    std::string output;
    // Zero stands for "not given": filter() then takes the rate of the input file.
    uint32_t output_rate = 0;
    bool use_float = false;
    std::string url = "http://127.0.0.1:9";
    std::string token = "local-test-token";
};

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr,
                 "%s\nusage: tolva_filter_wav --library <lib.so> --model <model.tiv> --in <in.wav> --out <out.wav>\n"
                 "                        [--output-rate <Hz>] [--float] [--url <url>] [--token <token>]\n",
                 message);
    std::exit(2);
}

Arguments parse(int argc, char** argv) {
    Arguments a;
    // Maps each text option to the field it fills, so the pointers are good just as long as a. A
    // repeated option overwrites the earlier value.
    std::map<std::string, std::string*> texts{{"--library", &a.library}, {"--model", &a.model}, {"--in", &a.input},
                                              {"--out", &a.output},       {"--url", &a.url},     {"--token", &a.token}};
    // An option that takes a value matches only if another argument follows. With "--in" as the
    // last argument, i + 1 equals argc, both value branches are skipped and usage() ends the
    // program with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--float") {
            a.use_float = true;
        } else if (i + 1 < argc && texts.contains(arg)) {
            *texts[arg] = argv[++i];
        } else if (i + 1 < argc && arg == "--output-rate") {
            a.output_rate = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            usage(("unknown or incomplete argument: " + arg).c_str());
        }
    }
    // An option given with an empty text counts as missing too.
    if (a.library.empty() || a.model.empty() || a.input.empty() || a.output.empty()) {
        usage("--library, --model, --in and --out are required");
    }
    return a;
}

// JSON string literal of a text (quotes, backslashes and control characters escaped).
std::string json_text(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            // The cast matters where char is signed: bytes of UTF-8 sequences would be negative
            // there, compare below 0x20 and be escaped one by one. As unsigned values they are
            // copied unchanged.
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Lets unique_ptr close the file on each return path. The deleter does not run for a null pointer,
// so a failed sf_open needs no special care.
struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// Covers the processing calls alone, without file reads and writes.
struct Timing {
    std::chrono::nanoseconds total{0};
    std::chrono::nanoseconds worst{0};
    std::size_t frames = 0;
};

// Pumps the file through process until read returns no samples. T is the sample type shared by the
// callbacks and both buffers. At 48 kHz in and out, a file of 1000 samples is read as 480, 480, 40
// and then 0, which gives three processed frames and 1440 samples written.
template <typename T, typename Process, typename Read, typename Write>
Timing run(void* session, Process process, Read read, Write write, std::size_t in_frame, std::size_t out_frame) {
    std::vector<T> in(in_frame);
    std::vector<T> out(out_frame);
    Timing t;
    while (true) {
        const sf_count_t got = read(in.data(), static_cast<sf_count_t>(in_frame));
        if (got <= 0) {
            break;
        }
        // The buffer is reused, so without this the tail of a short last frame would still hold
        // samples of the frame before.
        std::fill(in.begin() + got, in.end(), T{});
        const auto start = std::chrono::steady_clock::now();
        process(session, in_frame, in.data(), out_frame, out.data());
        const auto took = std::chrono::steady_clock::now() - start;
        t.total += took;
        // The explicit type is needed because the clock's own duration type need not be
        // nanoseconds, and std::max cannot deduce one type from two.
        t.worst = std::max<std::chrono::nanoseconds>(t.worst, took);
        ++t.frames;
        write(out.data(), static_cast<sf_count_t>(out_frame));
    }
    return t;
}

// A real-time host keeps OpenBLAS to one thread: its own pool takes over the larger
// products of a real-size network and then costs far more than it saves on a 10 ms
// frame. Both variables must be set before the library (and OpenBLAS) loads; a value
// the user set is left alone.
void preferOneBlasThread() {
    for (const char* name : {"QX_OVERRIDE_OPENBLAS_NUM_THREADS", "OPENBLAS_NUM_THREADS"}) {
        if (const char* value = std::getenv(name)) {
            std::printf("%s=%s (from the environment)\n", name, value);
        } else {
            setenv(name, "1", 0);
            std::printf("%s=1 (set by tolva_filter_wav for real-time use)\n", name);
        }
    }
}

// Returns the exit status. The session is a raw pointer, so each path after its creation must call
// lib.destroy; the files close themselves.
int filter(const Arguments& a) {
    preferOneBlasThread();
    // Zeroed because sf_open expects a format of 0 when reading files that describe themselves,
    // and fills in the rest.
    SF_INFO in_info{};
    SndFile in(sf_open(a.input.c_str(), SFM_READ, &in_info));
    if (!in) {
        std::fprintf(stderr, "cannot read %s: %s\n", a.input.c_str(), sf_strerror(nullptr));
        return 1;
    }
    if (in_info.channels != 1) {
        std::fprintf(stderr, "%s has %d channels; a mono file is needed\n", a.input.c_str(), in_info.channels);
        return 1;
    }
    const auto input_rate = static_cast<uint32_t>(in_info.samplerate);
    const uint32_t output_rate = a.output_rate != 0 ? a.output_rate : input_rate;

    HostLibrary lib(a.library);
    // The texts go through json_text so that a quote or backslash in an argument cannot break the
    // JSON.
    const std::string load = "{\"url\":" + json_text(a.url) + ",\"token\":" + json_text(a.token) + "}";
    if (const int32_t status = lib.on_load(load.c_str()); status != 0) {
        std::fprintf(stderr, "audio_filter_on_load failed with status %d\n", status);
        return 1;
    }
    const std::string options =
        "{\"modelPath\":" + json_text(a.model) + ",\"useFloat\":" + (a.use_float ? "true" : "false") + "}";
    const std::string stream = "{\"url\":" + json_text(a.url) +
                               ",\"roomId\":\"local-room\",\"roomName\":\"local\",\"participantIdentity\":\"host\","
                               "\"participantId\":\"host-1\",\"trackId\":\"track-1\"}";
    void* session = lib.create_v2(input_rate, output_rate, options.c_str(), stream.c_str());
    if (session == nullptr) {
        std::fprintf(stderr, "audio_filter_create_v2 failed (see the record above)\n");
        return 1;
    }

    // For writing, sf_open takes rate, channels and format from this structure, so they are set
    // before the call.
    SF_INFO out_info{};
    out_info.samplerate = static_cast<int>(output_rate);
    out_info.channels = 1;
    // The file format does not depend on --float: sf_write_float converts the samples to 16 bits.
    out_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SndFile out(sf_open(a.output.c_str(), SFM_WRITE, &out_info));
    if (!out) {
        std::fprintf(stderr, "cannot write %s: %s\n", a.output.c_str(), sf_strerror(nullptr));
        lib.destroy(session);
        return 1;
    }
    // A hundredth of a second of samples: 16000 Hz gives 160 and 48000 Hz gives 480. The two sizes
    // differ when the rates do, yet each call covers the same 10 ms.
    const std::size_t in_frame = input_rate / 100;
    const std::size_t out_frame = output_rate / 100;
    Timing t;
    if (a.use_float) {
        t = run<float>(
            session, lib.process_float_v2, [&](float* p, sf_count_t n) { return sf_read_float(in.get(), p, n); },
            [&](const float* p, sf_count_t n) { sf_write_float(out.get(), p, n); }, in_frame, out_frame);
    } else {
        t = run<int16_t>(
            session, lib.process_int16_v2, [&](short* p, sf_count_t n) { return sf_read_short(in.get(), p, n); },
            [&](const short* p, sf_count_t n) { sf_write_short(out.get(), p, n); }, in_frame, out_frame);
    }
    lib.destroy(session);

    const double total_ms = std::chrono::duration<double, std::milli>(t.total).count();
    // Padded frames count as a full 10 ms. With 300 frames handled in 150 ms, the audio lasts 3000
    // ms, the mean is 0.5 ms and the real-time factor 0.05.
    const double audio_ms = static_cast<double>(t.frames) * 10.0;
    std::printf("frames: %zu (%.2f s of audio at %u Hz in, %u Hz out, %s)\n", t.frames, audio_ms / 1000.0,
                input_rate, output_rate, a.use_float ? "float" : "int16");
    // An input without samples yields no frames, and the divisions below would be by zero.
    if (t.frames > 0) {
        std::printf("time per frame: mean %.3f ms, worst %.3f ms; real-time factor %.4f\n",
                    total_ms / static_cast<double>(t.frames),
                    std::chrono::duration<double, std::milli>(t.worst).count(), total_ms / audio_ms);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return filter(parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva_filter_wav: %s\n", e.what());
        return 1;
    }
}
