#pragma once

#include <memory>
#include <string>

#include "sdk/AudioSdkTypes.h"
#include "sdk/Sdk.h"

namespace Tolva::AudioSdk {

// Owns the process's one SDK object and knows which formats the facade accepts.
class QimAdapter {
public:
    // Created on first use and never destroyed: host threads may still close
    // sessions while the process exits.
    static QimAdapter& getInstance();

    void globalInit(const std::wstring& workingDirectory);
    void globalDestroy();
    std::weak_ptr<TOLVA::SDK> getQim() const;

    static bool isSupportedSampleRate(SamplingRate rate);
    static bool isSupportedFrameDuration(FrameDuration duration);

private:
    std::shared_ptr<TOLVA::SDK> sdk;
};

}  // namespace Tolva::AudioSdk
