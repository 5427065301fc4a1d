// libFuzzer target: arbitrary bytes as a model container.
#include "ContainerFuzzEntry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tolva_fuzz::setFuzzCipherKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolva_fuzz::fuzzContainer(data, size);
    return 0;
}
