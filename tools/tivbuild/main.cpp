// tolva_tivbuild: builds a model container from a recipe.
//   tolva_tivbuild <recipe.json> <out.tiv> [--key-file <file>]
// The key file holds the AES key and IV (two lines of 32 hexadecimal digits); it is
// needed only when a file of the recipe is marked "encrypted".
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "tivbuild/ContainerWriter.h"

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--key-file")) {
        std::cerr << "usage: tolva_tivbuild <recipe.json> <out.tiv> [--key-file <file>]\n";
        return 2;
    }
    try {
        const std::filesystem::path recipePath = argv[1];
        std::ifstream in(recipePath);
        if (!in) throw std::runtime_error("cannot read " + recipePath.string());
        const auto recipe = nlohmann::json::parse(in);
        std::optional<tolva_tools::AesKey> key;
        if (argc == 5) key = tolva_tools::readKeyFile(argv[4]);
        const auto spec = tolva_tools::specFromRecipe(recipe, recipePath.parent_path());
        const auto bytes = tolva_tools::buildContainer(spec, key);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "tolva_tivbuild: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
