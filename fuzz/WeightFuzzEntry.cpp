/*
 * Parses the same bytes twice, through the model blob factory and through a direct read with a
 * size limit, then asks for each record as five different types. Each lookup has an attempt of its
 * own, and only the first parse decides the result.
 */
#include "WeightFuzzEntry.h"

#include <vector>

#include "Attempt.h"
#include "inference/weights/Weight.h"

namespace tolva_fuzz {
namespace {

using TOLVA::BLAS::Tensor;
using TOLVA::Containers::Matrix;
using TOLVA::INFER::Weight;

template <typename T>
void touch(const Weight& w, const std::string& key) {
    attempt([&] {
        const T& value = w.getReference<T>(key);
        (void)&value;
    });
}

void lookups(const Weight& w) {
    attempt([&] { w.getWeightVersion(); });
    for (const auto& entry : w) {
        touch<Tensor>(w, entry.first);
        touch<std::vector<Tensor>>(w, entry.first);
        touch<Matrix>(w, entry.first);
        touch<std::vector<float>>(w, entry.first);
        touch<std::vector<std::vector<float>>>(w, entry.first);
    }
}

}  // namespace

bool fuzzWeight(const uint8_t* data, std::size_t size) {
    const std::vector<uint8_t> blob(data, data + size);
    bool whole = false;
    attempt([&] {
        if (auto w = TOLVA::INFER::createWeightFromModelBlob(blob)) {
            lookups(*w);
            // Asked again because lookups discards the outcome of its own version call.
            whole = attempt([&] { w->getWeightVersion(); });
        }
    });
    attempt([&] {
        Weight w;
        // The limit lies between 0 and size inclusive: four bytes starting with 13 give 13 % 5 =
        // 3. An empty input has no first byte, so it takes -1.
        const int limit = size == 0 ? -1 : static_cast<int>(data[0] % (size + 1));
        if (w.read(blob, limit)) lookups(w);
    });
    return whole;
}

}  // namespace tolva_fuzz
