// tolva_tivinspect: lists a model container.
//   tolva_tivinspect <file.tiv> [--config-only]
// Prints the configuration hash, the main configuration and each file's uid with its
// stored and readable size. Encrypted files need the deployment's cipher setting
// (QX_MODEL_CIPHER_KEY and QX_MODEL_CIPHER_IV, or QX_MODEL_CIPHER_KEY_FILE).
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "common/PathConversion.h"
#include "modelfile/TivBlobLoader.h"

namespace {

std::string printable(const std::string& s) {
    std::ostringstream out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out << c;
        } else {
            out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int{c} << std::dec;
        }
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const bool configOnly = argc == 3 && std::string(argv[2]) == "--config-only";
    if (argc != 2 && !configOnly) {
        std::cerr << "usage: tolva_tivinspect <file.tiv> [--config-only]\n";
        return 2;
    }
    try {
        const TOLVA::TivReader::TivBlobLoader loader(TOLVA::COMMON::utf8ToWide(argv[1]), !configOnly);
        std::cout << "hash: " << printable(loader.getConfigHash()) << "\n";
        std::cout << "mainConfig:\n" << loader.getMainConfig().dump(2) << "\n";
        if (configOnly) return 0;
        std::cout << "files:\n";
        for (const auto& entry : loader.getFilesMap()) {
            const std::string uid = entry.at("fileUid").get<std::string>();
            const auto content = loader.getFileContent(uid);
            std::cout << "  " << printable(uid) << " size=" << entry.at("size").dump()
                      << " bytes=" << content->size() << (entry.value("encrypted", false) ? " encrypted" : "")
                      << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
