// libFuzzer target: arbitrary bytes as a native weight record stream.
#include "WeightFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolva_fuzz::fuzzWeight(data, size);
    return 0;
}
