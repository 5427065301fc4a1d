#pragma once

#include <cstdint>

// Upper bounds on the sizes the frame processors take from a model container. Each is
// far above any real model and far below what would exhaust memory: a broken or
// hostile container is refused when the session opens, before anything of that size
// is built, instead of allocating gigabytes.
namespace TOLVA::Audio {

// Analysis frame (FFT) length and hop, in working-rate samples.
inline constexpr uint64_t kMaxModelFrameLength = 65536;
// Hops whose features form one network input.
inline constexpr int64_t kMaxModelFrameCount = 1024;
// Entries of any history a model sizes: feature and energy histories, filter taps.
inline constexpr uint64_t kMaxModelHistoryLength = 1000000;
// The working rates a model may run at, in Hz (any rate between them; the stream's
// rates are the registry's list).
inline constexpr int64_t kMinModelWorkingRate = 8000;
inline constexpr int64_t kMaxModelWorkingRate = 96000;

}  // namespace TOLVA::Audio
