// tolva_tivinspect: lists a model container.
//   tolva_tivinspect <file.tiv> [--config-only]
// Prints the configuration hash, the main configuration and each file's uid with its
// stored and readable size. Encrypted files need the deployment's cipher setting
// (QX_MODEL_CIPHER_KEY and QX_MODEL_CIPHER_IV, or QX_MODEL_CIPHER_KEY_FILE).
// Files that read as native weights with a "Version" record are listed record by
// record with their value types.
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "common/PathConversion.h"
#include "inference/weights/Weight.h"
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

template <typename T>
bool holds(const TOLVA::Containers::MapObject* object) {
    return dynamic_cast<const TOLVA::Containers::Any<T>*>(object) != nullptr;
}

std::string describe(const TOLVA::Containers::MapObject* o) {
    using TOLVA::BLAS::Tensor;
    using TOLVA::Containers::Matrix;
    if (holds<float>(o)) return "float";
    if (holds<int>(o)) return "int";
    if (holds<std::string>(o)) return "string";
    if (holds<std::vector<float>>(o)) return "vector<float>";
    if (holds<Matrix>(o)) return "Matrix";
    if (holds<std::vector<std::vector<float>>>(o)) return "vector<vector<float>>";
    if (holds<std::vector<Matrix>>(o)) return "vector<Matrix>";
    if (holds<Tensor>(o)) return "Tensor";
    if (holds<std::vector<Tensor>>(o)) return "vector<Tensor>";
    return "?";
}

// Lists the records of a file that reads as a weight with a version; other files
// are left alone.
void listWeight(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<TOLVA::INFER::Weight> weight;
    std::string version;
    try {
        weight = TOLVA::INFER::createWeightFromModelBlob(bytes);
        if (!weight) return;
        version = weight->getWeightVersion();
    } catch (const std::exception&) {
        return;
    }
    std::cout << "    weight Version=" << printable(version) << "\n";
    for (const auto& [name, value] : *weight) {
        std::cout << "      " << printable(name) << ": " << describe(value.get()) << "\n";
    }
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
            listWeight(*content);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
