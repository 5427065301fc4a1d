#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "modelfile/IBlobLoader.h"

namespace TOLVA::TivReader {

// Containers read from a file may be at most this large (1 GiB); a larger file is
// refused before anything of it is read.
inline constexpr uint64_t kMaxContainerFileSize = uint64_t{1} << 30;

// Reads a model container (".tiv") from memory or from a file: a 52-byte header,
// the main configuration, the files map and the contained files, decrypting those
// marked "encrypted". With readFiles false only the header and the two documents
// are read. Everything kept is copied; construction either succeeds whole or throws.
class TivBlobLoader : public IBlobLoader {
public:
    TivBlobLoader(const uint8_t* data, uint64_t size, bool readFiles);
    TivBlobLoader(const std::wstring& path, bool readFiles);

    std::shared_ptr<std::vector<uint8_t>> getFileContent(const std::string& fileUid) const override;
    const std::string& getConfigHash() const override;
    const nlohmann::json& getMainConfig() const override;

    // The files map as read (null until read); for tools that list a container.
    const nlohmann::json& getFilesMap() const { return filesMap; }

private:
    // Copies n bytes of the container at offset (within its size) to out, or throws.
    using Reader = std::function<void(uint64_t offset, uint8_t* out, std::size_t n)>;

    void init(const Reader& read, uint64_t size, bool readFiles);
    void readHeader(const Reader& read, uint64_t size);
    void readConfigurationData(const Reader& read);
    void readFilesMapData(const Reader& read);
    void readFiles(const Reader& read, uint64_t size);

    std::string configHash;
    uint32_t headerSize = 0;
    nlohmann::json mainConfig;
    uint32_t configSize = 0;
    nlohmann::json filesMap;
    uint32_t filesMapSize = 0;
    std::map<std::string, std::shared_ptr<std::vector<uint8_t>>> fileContents;
};

}  // namespace TOLVA::TivReader
