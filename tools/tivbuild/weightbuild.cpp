// tolva_weightbuild: writes a native weight record stream from a JSON list of records.
//   tolva_weightbuild <weights.json> <out.bin>
#include <fstream>
#include <iostream>

#include "tivbuild/WeightWriter.h"

// Exits with 2 for wrong usage and 1 for a failure while reading, converting or writing.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tolva_weightbuild <weights.json> <out.bin>\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        // Parsing and conversion finish before the output is opened, so a faulty list leaves an
        // existing output file as it was.
        const auto bytes = tolva_tools::weightsFromRecipe(nlohmann::json::parse(in));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // One check covers both a failed open and a failed write.
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "tolva_weightbuild: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
