// libFuzzer target: arbitrary bytes as the option documents of the C interface.
#include "OptionsFuzzEntry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tolva_fuzz::writeOptionsFuzzModel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolva_fuzz::fuzzOptions(data, size);
    return 0;
}
