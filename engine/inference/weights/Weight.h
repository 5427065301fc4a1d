#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "inference/weights/AnyMap.h"

namespace TOLVA::Utils {
using SerializerSstream = std::stringstream;
}  // namespace TOLVA::Utils

namespace TOLVA::INFER {

// The error message of a stream that cannot be read.
inline constexpr char kCorruptedWeightMessage[] = "Corrupted weight file!";

// The parameters of one native network: a stream of named, typed records read into
// a map. Written only while it is read; afterwards only looked up, from any thread.
class Weight : public Containers::AnyMap {
public:
    // Reads the first size bytes of data (all of it when size is negative). True on
    // success; a record cut short by the end of the data is dropped. False for a
    // corrupted stream or a float record holding a value that is not finite (NaN or
    // infinite), which empties the map and sets errorMessage (kCorruptedWeightMessage,
    // or a text naming the record).
    bool read(const std::vector<uint8_t>& data, int size);

    // Reads one value of type code `type` and adds it under name unless the name is
    // taken. False for an unknown or negative-sized value or one holding a float that
    // is not finite (the stream is left good) and for a value cut short by the end of
    // the data (the stream is at its end).
    bool readValue(const std::string& name, int type, Utils::SerializerSstream& stream);

    // The text of the "Version" record.
    std::string getWeightVersion() const;

    const std::string& getErrorMessage() const { return errorMessage; }

private:
    std::string errorMessage;
};

// A weight read from the whole blob; null when the stream is corrupted.
std::unique_ptr<Weight> createWeightFromModelBlob(const std::vector<uint8_t>& blob);

}  // namespace TOLVA::INFER
