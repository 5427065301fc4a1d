// Writes the demonstration noise-cancellation model container:
//     tolva_demomodel out.tiv [--rate HZ] [--gate LEVEL] [--slope S]
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "demomodel/DemoModel.h"

namespace {

// Returns the exit status 2, so that main can print the text and leave in one statement; failures
// while building or writing give 1.
int usage() {
    std::cerr << "usage: tolva_demomodel out.tiv [--rate HZ] [--gate LEVEL] [--slope S]\n"
                 "  --rate   working rate: 8000, 12000, 16000, 24000, 32000, 48000 or 96000 (default 16000)\n"
                 "  --gate   per-bin noise level at 16-bit scale given half gain (default 2000)\n"
                 "  --slope  steepness of the gate (default 2.5)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tolva_tools::demo::DemoModelOptions options;
    std::string out;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if ((arg == "--rate" || arg == "--gate" || arg == "--slope") && i + 1 < argc) {
                // Advancing i consumes the value, so it is never parsed as an option or path:
                // "--gate -5" stores -5, which demoGeometry later rejects with an exception.
                const std::string value = argv[++i];
                if (arg == "--rate") options.workingRate = std::stoi(value);
                if (arg == "--gate") options.gateLevel = std::stof(value);
                if (arg == "--slope") options.slope = std::stof(value);
            } else if (out.empty() && !arg.empty() && arg[0] != '-') {
                out = arg;
            } else {
                return usage();
            }
        }
        if (out.empty()) return usage();
        // Built before the file is opened, so rejected options leave an existing output file
        // untouched.
        const auto bytes = tolva_tools::demo::buildDemoContainer(options);
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::cerr << "tolva_demomodel: cannot write " << out << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        // Also reached when stoi or stof cannot convert a value.
        std::cerr << "tolva_demomodel: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
