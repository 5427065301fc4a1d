#include <gtest/gtest.h>

#include "ncproc/NcSessionRig.h"
#include "support/NonFiniteFrames.h"

// A NaN or infinite float sample costs at most the frames that overlap it: the input
// stage replaces it before the resampler, the cleaner's buffers, energy gates,
// smoothed mask or the network's state can keep it.
TEST(ClassicNonFinite, SamplesAreReplacedBeforeAnyStateKeepsThem) {
    using TOLVA::Audio::SamplingRate;
    const auto bytes = ncproc_test::recurrentClassicContainer();
    // 8 kHz streams go straight to the cleaner; 16 kHz ones through the resampler first.
    for (const SamplingRate rate : {SamplingRate::Hz8000, SamplingRate::Hz16000}) {
        SCOPED_TRACE(static_cast<int>(rate));
        tolva_test::expectNonFiniteSamplesReplaced(static_cast<size_t>(rate) / 100, 5, [&](const auto& frames) {
            return ncproc_test::FloatNcSession(bytes, rate).run(frames);
        });
    }
}
