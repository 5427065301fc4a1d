#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "RingtoneFixtures.h"
#include "audio/frame_processors/ringtone/RingtoneDetectionProcessor.h"
#include "support/NonFiniteFrames.h"

using namespace ringtone_test;
using TOLVA::Audio::FrameDuration;
using TOLVA::Audio::SamplingRate;
using TOLVA::Audio::StreamDescriptor;
namespace RD = TOLVA::Audio::RingtoneDetection;

namespace {

std::vector<float> probabilities(const std::vector<uint8_t>& bytes, SamplingRate rate,
                                 const std::vector<std::vector<float>>& frames) {
    Recorder recorder;
    auto processor = TOLVA::createFrameProcessor<float, StreamDescriptor, RD::Configuration, RD::ResultHandler>(
        TOLVA::SdkConfig{}, StreamDescriptor{FrameDuration::Ms10, rate}, RD::Configuration{L"", bytes.data(), bytes.size()},
        recorder.handler());
    for (const auto& f : frames) processor->process(f);
    return recorder.probabilities;
}

}  // namespace

// A NaN or infinite float sample costs at most the probabilities of the hops that
// overlap it: the input stage replaces it before the resampler, the hop buffer, the
// feature history or the rescaling's energy ring can keep it.
TEST(RingtoneNonFinite, SamplesAreReplacedBeforeAnyStateKeepsThem) {
    json document = detectorDocument();
    document["rescaleRange"]["rescale"] = true;
    std::ifstream in(std::string(TOLVA_MODELS_DIR) + "/ringtone_classifier.ort", std::ios::binary);
    const auto bytes = container(document.dump(), mainConfig("ONNX"),
                                 std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    // 16 kHz streams go straight to the 16 kHz detector; 48 kHz ones through the resampler.
    for (const SamplingRate rate : {SamplingRate::Hz16000, SamplingRate::Hz48000}) {
        SCOPED_TRACE(static_cast<int>(rate));
        tolva_test::expectNonFiniteSamplesReplaced(static_cast<size_t>(rate) / 100, 3, [&](const auto& frames) {
            return std::vector<std::vector<float>>{probabilities(bytes, rate, frames)};
        });
    }
}
