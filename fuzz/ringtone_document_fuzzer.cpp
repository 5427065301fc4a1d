// libFuzzer target: arbitrary bytes as the ringtone-detection frame-processor document.
#include "DocumentFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolva_fuzz::fuzzRingtoneDocument(data, size);
    return 0;
}
