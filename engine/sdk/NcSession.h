#pragma once

#include <memory>
#include <vector>

#include "sdk/NoiseCancellationTypes.h"
#include "sdk/QimForNc.h"
#include "sdk/StreamConfig.h"

namespace Tolva::AudioSdk {

// The state of one facade session: its stream, its processor and what the
// processor handed back for the latest frame.
template <typename T>
class NcSession {
public:
    using Stream = typename IQimForNc<T>::Stream;

    explicit NcSession(std::shared_ptr<IQimForNc<T>> access) : access(std::move(access)) {}
    NcSession(const NcSession&) = delete;
    NcSession& operator=(const NcSession&) = delete;

    void initSession(TOLVA::Audio::SamplingRate inputRate, TOLVA::Audio::FrameDuration duration,
                     const std::shared_ptr<TOLVA::Audio::NoiseCancellation::Configuration>& configuration,
                     bool statsEnabled);
    void initRtSession(TOLVA::Audio::SamplingRate inputRate, TOLVA::Audio::FrameDuration duration,
                       const std::shared_ptr<TOLVA::Audio::RTExclusiveNC::Configuration>& configuration,
                       bool statsEnabled);

    std::shared_ptr<IQimForNc<T>> access;
    std::shared_ptr<Stream> stream;
    long processorId = 0;
    TOLVA::Audio::NoiseCancellation::Stats lastStats{};
    std::vector<T> result;
    std::vector<T> input;  // the frame handed to the stream, kept to reuse its storage
    float suppressionLevel = 100.0f;
    bool skipStats = true;
    bool publishStats = false;
    bool bypass = false;
    bool backgroundSpeakerFixEnabled = false;

private:
    void openStream(TOLVA::Audio::SamplingRate inputRate, TOLVA::Audio::FrameDuration duration, bool statsEnabled);
    std::shared_ptr<TOLVA::Audio::NoiseCancellation::ResultHandlerWithStats<T>> makeHandler();
};

extern template class NcSession<short>;
extern template class NcSession<float>;

}  // namespace Tolva::AudioSdk
