/*
 * Refuses model geometry that later sizing and indexing could not handle. Each check tests one
 * property and passes its reason to refuseModel, the single place that throws, so a check that
 * returns has accepted its values. Some checks rely on earlier ones: the analysis frame needs a
 * hop already accepted, and an empty band passes the band check and is left to the feature check.
 */
#include "audio/ModelGeometry.h"

#include <limits>

#include "audio/ModelLimits.h"
#include "common/QimException.h"

namespace TOLVA::Audio {

namespace {

// Exact overloads for the two 64-bit types; a narrower integer would be ambiguous between them,
// hence the cast of compressRate below.
std::string text(int64_t value) { return std::to_string(value); }
std::string text(uint64_t value) { return std::to_string(value); }

// Shared by both public overloads, which compare in their own signedness and hand over only the
// verdict and the printed number.
void requireWorkingRate(const std::string& model, const std::string& what, bool inRange, const std::string& hz) {
    if (!inRange) {
        refuseModel(model, what + " " + hz + " Hz is outside the working rates of " + text(kMinModelWorkingRate) +
                               " to " + text(kMaxModelWorkingRate) + " Hz.");
    }
}

}  // namespace

void refuseModel(const std::string& model, const std::string& reason) {
    throw COMMON::QimInvalidConfigurationException("Invalid " + model + ": " + reason);
}

void requireWorkingRate(const std::string& model, const std::string& what, int64_t hz) {
    requireWorkingRate(model, what, hz >= kMinModelWorkingRate && hz <= kMaxModelWorkingRate, text(hz));
}

// The limits are cast rather than hz: they are positive and convert exactly, while a huge hz could
// turn negative.
void requireWorkingRate(const std::string& model, const std::string& what, uint64_t hz) {
    requireWorkingRate(model, what,
                       hz >= static_cast<uint64_t>(kMinModelWorkingRate) &&
                           hz <= static_cast<uint64_t>(kMaxModelWorkingRate),
                       text(hz));
}

void requireHop(const std::string& model, const std::string& what, int64_t step) {
    if (step < 1 || static_cast<uint64_t>(step) > kMaxModelFrameLength) {
        refuseModel(model, what + " " + text(step) + " is out of range [1, " + text(kMaxModelFrameLength) + "].");
    }
}

void requireAnalysisFrame(const std::string& model, uint64_t n, int64_t step) {
    if (n < 1 || n > kMaxModelFrameLength) {
        refuseModel(model, "the analysis frame of " + text(n) + " samples is out of range [1, " +
                               text(kMaxModelFrameLength) + "].");
    }
    // Needs a step that requireHop has accepted: a negative one would wrap to a huge span here.
    // With a step of 480, n = 960 fits and 961 does not.
    if (n > 2 * static_cast<uint64_t>(step)) {
        refuseModel(model, "the analysis frame of " + text(n) + " samples does not fit two hops of " + text(step) + ".");
    }
}

void requireEvenAnalysisFrame(const std::string& model, uint64_t n, uint64_t durationMs, uint64_t rate) {
    // Only n is tested; duration and rate serve the message. 15 ms at 9000 Hz is 135 samples and
    // is refused.
    if (n % 2 != 0) {
        refuseModel(model, "a " + text(durationMs) + " ms frame at " + text(rate) + " Hz is " + text(n) +
                               " samples, an odd length whose hops cannot overlap by half.");
    }
}

void requireBand(const std::string& model, uint64_t start, uint64_t end, uint64_t n) {
    // The two tests together also bound start. For n = 512, end may reach 257, one past the last
    // bin.
    if (start > end || end > n / 2 + 1) {
        refuseModel(model, "the band [" + text(start) + ", " + text(end) + ") lies outside the spectrum.");
    }
}

void requireCompression(const std::string& model, int32_t compressRate, uint64_t bins) {
    // Must precede the shift below: 62 gives a shift by 63, the largest defined for a 64-bit
    // value.
    if (compressRate < 0 || compressRate > 62) {
        refuseModel(model, "compressRate " + text(static_cast<int64_t>(compressRate)) + " is out of range.");
    }
    // A rate of 2 needs a multiple of 8 bins; a rate of 0 asks for no divisibility.
    if (compressRate > 0 && bins % (uint64_t{1} << (compressRate + 1)) != 0) {
        refuseModel(model, "the band does not divide into compressRate octaves.");
    }
}

void requireFrameCount(const std::string& model, int64_t frameCount, uint64_t bins) {
    if (frameCount < 1 || frameCount > kMaxModelFrameCount) {
        refuseModel(model, "frameCount " + text(frameCount) + " is out of range [1, " + text(kMaxModelFrameCount) + "].");
    }
    // The feature history holds frameCount + 1 hops of the band (five times over).
    const auto hops = static_cast<uint64_t>(frameCount) + 1;
    // Dividing first keeps hops * bins from wrapping to a small, acceptable product. The range
    // check above makes hops at least 2, so the division is defined. At 1024 frames, 1025 hops
    // allow 975 bins, since 976 would need 1000400 entries.
    if (bins > std::numeric_limits<uint64_t>::max() / hops || hops * bins > kMaxModelHistoryLength) {
        refuseModel(model, "the feature history of " + text(hops) + " hops of " + text(bins) + " bins exceeds " +
                               text(kMaxModelHistoryLength) + " entries.");
    }
}

void requireFeatures(const std::string& model, uint64_t features, uint64_t start, uint64_t end) {
    if (features == 0) {
        refuseModel(model, "the band [" + text(start) + ", " + text(end) + ") yields no network input.");
    }
}

}  // namespace TOLVA::Audio
