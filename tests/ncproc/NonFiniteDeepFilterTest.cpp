#include <gtest/gtest.h>

#include "dfnet/DfSessionRig.h"
#include "support/NonFiniteFrames.h"

// A NaN or infinite float sample costs at most the frames that overlap it: it is
// replaced before the engine's resampler, input buffer, energy history, filter
// histories or the network's recurrent state can keep it.
TEST(DeepFilterNonFinite, SamplesAreReplacedBeforeAnyStateKeepsThem) {
    using TOLVA::Audio::SamplingRate;
    const auto bytes = dfnet_test::dfModelContainer(dfnet_test::ModelShape{});
    // 48 kHz streams go straight to the 48 kHz model; 16 kHz ones through its resamplers.
    for (const SamplingRate rate : {SamplingRate::Hz48000, SamplingRate::Hz16000}) {
        SCOPED_TRACE(static_cast<int>(rate));
        tolva_test::expectNonFiniteSamplesReplaced(static_cast<size_t>(rate) / 100, 9, [&](const auto& frames) {
            return dfnet_test::statefulDfSession(bytes, rate)->run(frames);
        });
    }
}
