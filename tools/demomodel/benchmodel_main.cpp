// Writes a real-size benchmark model container (random fixed weights, about 88,000
// parameters in two hidden GRU layers):
//     tolva_benchmodel out.tiv [--rate HZ]
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "demomodel/BenchModel.h"

int main(int argc, char** argv) {
    int rate = 48000;
    std::string out;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // A trailing --rate without a value fails this test and, starting with a dash, the
            // next one too, so it ends in the usage text.
            if (arg == "--rate" && i + 1 < argc) {
                rate = std::stoi(argv[++i]);
            } else if (out.empty() && !arg.empty() && arg[0] != '-') {
                out = arg;
            } else {
                std::cerr << "usage: tolva_benchmodel out.tiv [--rate HZ]\n";
                return 2;
            }
        }
        if (out.empty()) {
            std::cerr << "usage: tolva_benchmodel out.tiv [--rate HZ]\n";
            return 2;
        }
        // Used only for the summary line. The container builder derives its own shape from the
        // same rate and default target, so the two agree. An unsupported rate throws here, before
        // the output file is opened and truncated.
        const auto shape = tolva_tools::demo::benchNetworkShape(rate);
        const auto bytes = tolva_tools::demo::buildBenchContainer(rate);
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open also leaves the stream in a failed state, so this one test reports it too.
        if (!file) {
            std::cerr << "tolva_benchmodel: cannot write " << out << "\n";
            return 1;
        }
        std::cout << out << ": " << shape.features << " features, state " << shape.state << ", "
                  << shape.parameters << " parameters\n";
    } catch (const std::exception& e) {
        std::cerr << "tolva_benchmodel: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
