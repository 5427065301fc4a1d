#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Writes model containers for tests and users. Deliberately shares no code with the
// engine's reader, so that one mistake cannot hide in both.
namespace tolva_tools {

struct AesKey {
    std::array<uint8_t, 16> key{};
    std::array<uint8_t, 16> iv{};
};

// AES-128-CBC with PKCS#7 padding straight through OpenSSL's EVP interface.
std::vector<uint8_t> aesCbcEncrypt(const std::vector<uint8_t>& plain, const AesKey& key);

// A key file: two lines of 32 hexadecimal digits, the key and then the IV.
AesKey readKeyFile(const std::filesystem::path& path);

struct ContainerFile {
    std::string fileUid;
    std::vector<uint8_t> content;  // plain bytes; encrypted on writing when asked
    bool encrypted = false;
    // Merged into the generated files-map entry as a JSON merge patch: overrides
    // "size", adds keys, or removes them with null (for negative tests).
    nlohmann::json mapPatch = nlohmann::json::object();
};

struct ContainerSpec {
    std::string configHash;  // empty: the SHA-1 of the configuration text, in hex
    std::string configText;
    std::vector<ContainerFile> files;
    std::string padding;                      // bytes between the 52-byte header and the configuration
    std::optional<std::string> filesMapText;  // replaces the generated files map
    std::optional<uint32_t> headerSize;       // raw overrides of the header fields
    std::optional<uint32_t> configSize;
    std::optional<uint32_t> filesMapSize;
    std::vector<uint8_t> trailer;  // bytes after the last file
};

std::vector<uint8_t> buildContainer(const ContainerSpec& spec, const std::optional<AesKey>& key);

// Reads a recipe document (see tools/tivbuild/README.md); paths are relative to baseDir.
ContainerSpec specFromRecipe(const nlohmann::json& recipe, const std::filesystem::path& baseDir);

std::vector<uint8_t> bytesFromHex(const std::string& hex);

}  // namespace tolva_tools
