// libFuzzer target: arbitrary bytes as the classic noise-cancellation frame-processor document.
#include "DocumentFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolva_fuzz::fuzzNcDocument(data, size);
    return 0;
}
