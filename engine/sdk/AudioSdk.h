#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sdk/AudioSdkTypes.h"

// The engine's public face: process-wide start-up and noise-cancellation sessions.
namespace Tolva::AudioSdk {

template <typename T>
class NcSession;

// Starts the engine; an empty directory means "./". Throws when already started.
void globalInit(const std::wstring& workingDirectory);
// Stops the engine; every session must be closed first. Throws when not started.
void globalDestroy();

// One noise-cancellation session over frames of T (short or float). Closed when
// its last shared pointer goes.
template <typename T>
class Nc {
    struct Token {};

public:
    static std::shared_ptr<Nc> create(const NcSessionConfig& config);

    // Processes one frame; writes exactly outputCount samples or throws.
    void process(const T* input, size_t inputCount, T* output, size_t outputCount, float suppressionLevel,
                 PerFrameStats* stats);

    explicit Nc(Token) {}
    virtual ~Nc();
    Nc(const Nc&) = delete;
    Nc& operator=(const Nc&) = delete;

private:
    std::shared_ptr<NcSession<T>> session;
};

extern template class Nc<short>;
extern template class Nc<float>;

}  // namespace Tolva::AudioSdk
