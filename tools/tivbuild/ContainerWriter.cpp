/*
 * Turns a JSON recipe into the bytes of a model container in two steps: the recipe is first read
 * into a spec, and the spec is then laid out in order. The layout is a 40-character hash, three
 * little-endian 32-bit sizes, padding, configuration text, files map, file contents and trailer.
 * The map and the contents are built in one pass, so their order agrees. Overrides in the spec
 * replace computed header values without moving other bytes, which lets a recipe describe an
 * inconsistent container on purpose. A key is needed just for files marked as encrypted.
 */
#include "tivbuild/ContainerWriter.h"

#include "tivbuild/WeightWriter.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tolva_tools {
namespace {

using json = nlohmann::json;

// Shifting makes the byte order little-endian whatever the host's is: 52 becomes 34 00 00 00 in
// hexadecimal.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The 20 digest bytes give 40 lower-case digits, high half first, which is exactly the width of
// the hash field.
std::string sha1Hex(const std::string& text) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

std::vector<uint8_t> readBinary(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators take the bytes as they are; formatted reading would skip white
    // space.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

// Takes two digits per byte, so "0aff" gives 0a and ff, and an empty text gives no bytes.
// readKeyFile relies on 32 digits giving 16 bytes.
std::vector<uint8_t> bytesFromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd number of hexadecimal digits");
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

std::vector<uint8_t> aesCbcEncrypt(const std::vector<uint8_t>& plain, const AesKey& key) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data()) != 1) {
        throw std::runtime_error("AES initialisation failed");
    }
    // The padding adds 1 to 16 bytes, so this is the largest possible result: 16 plain bytes
    // become 32, and an empty input becomes 16.
    std::vector<uint8_t> out(plain.size() + 16);
    int n1 = 0;
    int n2 = 0;
    // Update writes the whole blocks and Final appends the padded last one behind them. For 20
    // bytes, n1 is 16 and n2 is 16, and the resize below keeps 32 of the 36 bytes reserved.
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &n1, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
        throw std::runtime_error("AES encryption failed");
    }
    out.resize(static_cast<std::size_t>(n1 + n2));
    return out;
}

AesKey readKeyFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string keyLine;
    std::string ivLine;
    // The length checks also protect the copies below, whose targets hold 16 bytes each. Any white
    // space may separate the two texts, and what follows them is not read.
    if (!in || !(in >> keyLine >> ivLine) || keyLine.size() != 32 || ivLine.size() != 32) {
        throw std::runtime_error("key file must hold two lines of 32 hexadecimal digits");
    }
    AesKey k;
    const auto key = bytesFromHex(keyLine);
    const auto iv = bytesFromHex(ivLine);
    std::copy(key.begin(), key.end(), k.key.begin());
    std::copy(iv.begin(), iv.end(), k.iv.begin());
    return k;
}

std::vector<uint8_t> buildContainer(const ContainerSpec& spec, const std::optional<AesKey>& key) {
    json filesMap = json::array();
    std::vector<uint8_t> fileData;
    for (const ContainerFile& f : spec.files) {
        std::vector<uint8_t> stored = f.content;
        json entry = {{"fileUid", f.fileUid}};
        if (f.encrypted) {
            if (!key) throw std::runtime_error("file " + f.fileUid + " is to be encrypted but no key was given");
            stored = aesCbcEncrypt(f.content, *key);
            entry["encrypted"] = true;
        }
        // The size is that of the stored bytes, after encryption. It is set before the patch is
        // merged, so that mapPatch can change or remove it.
        entry["size"] = stored.size();
        entry.merge_patch(f.mapPatch);
        filesMap.push_back(entry);
        fileData.insert(fileData.end(), stored.begin(), stored.end());
    }
    // A replacement text is used even when it is empty, since the optional is tested and not its
    // content.
    const std::string mapText = spec.filesMapText ? *spec.filesMapText : filesMap.dump();
    std::string hash = spec.configHash.empty() ? sha1Hex(spec.configText) : spec.configHash;
    // Pads a short hash with spaces and cuts a long one, which keeps the size fields at offset 40.
    hash.resize(40, ' ');

    std::vector<uint8_t> out(hash.begin(), hash.end());
    // 52 is the hash plus three sizes of 4 bytes. Padding counts as header, so 4 bytes of it give
    // 56, the offset at which the configuration starts.
    putU32(out, spec.headerSize.value_or(static_cast<uint32_t>(52 + spec.padding.size())));
    putU32(out, spec.configSize.value_or(static_cast<uint32_t>(spec.configText.size())));
    putU32(out, spec.filesMapSize.value_or(static_cast<uint32_t>(mapText.size())));
    out.insert(out.end(), spec.padding.begin(), spec.padding.end());
    out.insert(out.end(), spec.configText.begin(), spec.configText.end());
    out.insert(out.end(), mapText.begin(), mapText.end());
    out.insert(out.end(), fileData.begin(), fileData.end());
    out.insert(out.end(), spec.trailer.begin(), spec.trailer.end());
    return out;
}

ContainerSpec specFromRecipe(const json& recipe, const std::filesystem::path& baseDir) {
    ContainerSpec spec;
    spec.configHash = recipe.value("configHash", "");
    // The text form is kept byte for byte, while mainConfig is serialised anew without its
    // original spacing. The computed hash covers the resulting text.
    if (recipe.contains("mainConfigText")) {
        spec.configText = recipe.at("mainConfigText").get<std::string>();
    } else {
        spec.configText = recipe.at("mainConfig").dump();
    }
    for (const json& f : recipe.value("files", json::array())) {
        ContainerFile file;
        file.fileUid = f.at("fileUid").get<std::string>();
        file.encrypted = f.value("encrypted", false);
        // The first of these keys that is present wins, in this order; others in the same entry
        // are ignored.
        if (f.contains("json")) {
            file.content = bytesOf(f.at("json").dump());
        } else if (f.contains("text")) {
            file.content = bytesOf(f.at("text").get<std::string>());
        } else if (f.contains("hex")) {
            file.content = bytesFromHex(f.at("hex").get<std::string>());
        } else if (f.contains("weights")) {
            file.content = weightsFromRecipe(f.at("weights"));
        } else if (f.contains("path")) {
            // An absolute path replaces baseDir, as usual for the path operator.
            file.content = readBinary(baseDir / f.at("path").get<std::string>());
        } else {
            throw std::runtime_error("file " + file.fileUid + " needs one of json, text, hex, weights or path");
        }
        if (f.contains("mapPatch")) file.mapPatch = f.at("mapPatch");
        spec.files.push_back(std::move(file));
    }
    // Values left out stay unset and are computed by buildContainer; a size of 0 given here still
    // counts as an override.
    if (recipe.contains("raw")) {
        const json& raw = recipe.at("raw");
        spec.padding = raw.value("padding", "");
        if (raw.contains("filesMapText")) spec.filesMapText = raw.at("filesMapText").get<std::string>();
        if (raw.contains("headerSize")) spec.headerSize = raw.at("headerSize").get<uint32_t>();
        if (raw.contains("configSize")) spec.configSize = raw.at("configSize").get<uint32_t>();
        if (raw.contains("filesMapSize")) spec.filesMapSize = raw.at("filesMapSize").get<uint32_t>();
        if (raw.contains("trailerHex")) spec.trailer = bytesFromHex(raw.at("trailerHex").get<std::string>());
    }
    return spec;
}

}  // namespace tolva_tools
