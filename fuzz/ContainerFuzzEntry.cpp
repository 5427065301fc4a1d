/*
 * Feeds raw bytes to the container loader twice, first for the configuration only and then with
 * the files, and each time runs the configuration lookups and fetches the listed files. Expected
 * exceptions end a step or a pass, not the whole run.
 */
#include "ContainerFuzzEntry.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Attempt.h"
#include "modelfile/TivBlobLoader.h"
#include "modelfile/TivConfigReader.h"

namespace tolva_fuzz {
namespace {

using TOLVA::TivReader::TivBlobLoader;
using TOLVA::TivReader::TivConfigReader;

void lookups(const TivConfigReader& reader) {
    // Each lookup has its own attempt, so one that throws does not keep the later ones from
    // running.
    attempt([&] { reader.getFrameProcessorConfig(); });
    attempt([&] { reader.getInferenceConfig(); });
    attempt([&] { reader.getProcessorType(); });
    attempt([&] { reader.getFpFileConfigByName("config"); });
    attempt([&] { reader.getInferenceConfigByName("nc"); });
    attempt([&] { reader.getInferenceFileConfigByName("nc", "model"); });
}

}  // namespace

void setFuzzCipherKey() {
    setenv("QX_MODEL_CIPHER_KEY", kFuzzCipherKey, 1);
    setenv("QX_MODEL_CIPHER_IV", kFuzzCipherIv, 1);
}

bool fuzzContainer(const uint8_t* data, std::size_t size) {
    bool whole = false;
    // The order matters: each pass overwrites whole, so the returned value is that of the full
    // mode.
    for (const bool readFiles : {false, true}) {
        whole = attempt([&] {
            const TivBlobLoader loader(data, size, readFiles);
            lookups(TivConfigReader(loader.getMainConfig()));
            if (!loader.getFilesMap().is_array()) throw std::runtime_error("the file list is not a list");
            bool fetched = true;
            for (const auto& entry : loader.getFilesMap()) {
                // The attempt stands left of &&, so files after a failed one are still fetched.
                fetched = attempt([&] { loader.getFileContent(entry.at("fileUid").get<std::string>()); }) && fetched;
            }
            if (!fetched) throw std::runtime_error("a listed file could not be fetched");
        });
    }
    return whole;
}

}  // namespace tolva_fuzz
