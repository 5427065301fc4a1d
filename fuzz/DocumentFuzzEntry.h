#pragma once

#include <cstddef>
#include <cstdint>

namespace tolva_fuzz {

// Each entry takes the bytes as one frame-processor document, stores it in a model
// container beside the demo model's gate network and builds the processor from that
// container in memory. Engine exceptions and failed internal assertions (the gate
// network need not fit the document) are outcomes; a crash or a sanitizer report is
// a finding. Each returns whether the input went the whole way described below.

// Classic noise cancellation: the whole processor, then a few frames through it.
bool fuzzNcDocument(const uint8_t* data, std::size_t size);

// Deep filter: the processor up to its network, which is refused (the document's
// parameters and their checks, the working-rate stages and resamplers; the pre- and
// post-processors are built after the network and so are not reached); the whole
// way is reaching the network.
bool fuzzDfDocument(const uint8_t* data, std::size_t size);

// Ringtone detection: the whole processor, then a few frames when it was built.
bool fuzzRingtoneDocument(const uint8_t* data, std::size_t size);

}  // namespace tolva_fuzz
