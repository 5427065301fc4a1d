// libFuzzer target: arbitrary bytes as the deep-filter frame-processor document.
#include "DocumentFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolva_fuzz::fuzzDfDocument(data, size);
    return 0;
}
