#pragma once

#include <cstdint>
#include <string>

// The checks of a model document's geometry that more than one cleaner relies on,
// each with its one message. `model` names the document ("noise-cancellation model",
// "ringtone model", ...); a refusal is QimInvalidConfigurationException
// "Invalid <model>: <reason>", thrown before anything is sized from the document.
namespace TOLVA::Audio {

[[noreturn]] void refuseModel(const std::string& model, const std::string& reason);

// A working rate outside kMinModelWorkingRate to kMaxModelWorkingRate; `what` names the
// setting.
void requireWorkingRate(const std::string& model, const std::string& what, int64_t hz);
void requireWorkingRate(const std::string& model, const std::string& what, uint64_t hz);

// A hop of 1 to kMaxModelFrameLength samples; `what` names the setting.
void requireHop(const std::string& model, const std::string& what, int64_t step);

// An analysis frame of n samples, 1 to kMaxModelFrameLength, that fits in two hops
// (each hop reads n samples of a 2 x step span and adds n values onto as many).
void requireAnalysisFrame(const std::string& model, uint64_t n, int64_t step);

// A synthesised frame must be even: its window is power-complementary only for hops
// of exactly half the frame. n is durationMs at rate.
void requireEvenAnalysisFrame(const std::string& model, uint64_t n, uint64_t durationMs, uint64_t rate);

// The band [start, end) within the n / 2 + 1 bins of the spectrum.
void requireBand(const std::string& model, uint64_t start, uint64_t end, uint64_t n);

// A compression of 0 to 62 octave steps into which the band's bins divide.
void requireCompression(const std::string& model, int32_t compressRate, uint64_t bins);

// 1 to kMaxModelFrameCount hops, whose feature history (frameCount + 1 hops of the
// band's bins) stays within kMaxModelHistoryLength.
void requireFrameCount(const std::string& model, int64_t frameCount, uint64_t bins);

// A document whose band yields no network input has nothing to run the network on.
void requireFeatures(const std::string& model, uint64_t features, uint64_t start, uint64_t end);

}  // namespace TOLVA::Audio
