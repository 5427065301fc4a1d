/*
 * Opens, runs and closes noise-cancellation sessions on top of the process-wide QimAdapter. create
 * checks the configuration, builds an NcSession around an access object, sets up the ringtone or
 * the plain mode and enables the processor. process passes each frame through buffers and settings
 * kept in that session, so a frame's input, result and statistics share one state. The destructor
 * releases the processor first and the stream after it.
 */
#include "sdk/AudioSdk.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/NcSession.h"
#include "sdk/QimAdapter.h"

namespace Tolva::AudioSdk {

namespace NC = TOLVA::Audio::NoiseCancellation;
namespace RT = TOLVA::Audio::RTExclusiveNC;

void globalInit(const std::wstring& workingDirectory) {
    const std::wstring path = workingDirectory.empty() ? std::wstring(L"./") : workingDirectory;
    QimAdapter::getInstance().globalInit(path);
}

void globalDestroy() { QimAdapter::getInstance().globalDestroy(); }

template <typename T>
std::shared_ptr<Nc<T>> Nc<T>::create(const NcSessionConfig& config) {
    // Made before anything is opened, so when a later step throws, the destructor of this object
    // closes what the session holds by then. If the checks below throw, session is still null and
    // the destructor does nothing.
    auto nc = std::make_shared<Nc<T>>(Token{});
    if (!QimAdapter::isSupportedSampleRate(config.inputSamplingRate) ||
        !QimAdapter::isSupportedSampleRate(config.outputSamplingRate) ||
        !QimAdapter::isSupportedFrameDuration(config.inputFrameDuration)) {
        throw std::invalid_argument("Nc::create: Unsupported sampling rates or frame duration!");
    }
    if (config.model == nullptr) {
        throw std::invalid_argument("Nc::create: Model info is empty!");
    }
    auto access = std::make_shared<QimForNc<T>>(QimAdapter::getInstance().getQim());
    nc->session = std::make_shared<NcSession<T>>(access);

    // The casts carry the number over unchanged: Hz48000 becomes the engine's value 48000 and Ms10
    // becomes 10. The enumerations on both sides therefore have to agree in their values, not in
    // their names.
    const auto inputRate = static_cast<TOLVA::Audio::SamplingRate>(config.inputSamplingRate);
    const auto duration = static_cast<TOLVA::Audio::FrameDuration>(config.inputFrameDuration);
    const auto outputRate = static_cast<int32_t>(config.outputSamplingRate);
    const ModelInfo& model = *config.model;
    if (config.ringtoneModel != nullptr) {
        const ModelInfo& ringtone = *config.ringtoneModel;
        // The fields are filled by position. Both paths come first, ringtone before model, then
        // each blob with its size in the same order; two swapped paths would still compile.
        auto rt = std::make_shared<RT::Configuration>(RT::Configuration{outputRate, 0.97f, ringtone.path, model.path,
                                                                        ringtone.blob, ringtone.blobSize, model.blob,
                                                                        model.blobSize});
        nc->session->initRtSession(inputRate, duration, rt, config.statsEnabled);
    } else {
        auto configuration =
            std::make_shared<NC::Configuration>(NC::Configuration{outputRate, model.path, model.blob, model.blobSize});
        nc->session->initSession(inputRate, duration, configuration, config.statsEnabled);
    }
    // Needs the stream and the processor id, so it has to follow the session's initialisation.
    access->enableProcessor(*nc->session->stream, nc->session->processorId);
    return nc;
}

template <typename T>
void Nc<T>::process(const T* input, size_t inputCount, T* output, size_t outputCount, float suppressionLevel,
                    PerFrameStats* stats) {
    if (input == nullptr || inputCount == 0 || output == nullptr || outputCount == 0) {
        throw std::invalid_argument("NcSession::process: Null buffer pointer received");
    }
    NcSession<T>& s = *session;
    s.input.assign(input, input + inputCount);
    s.suppressionLevel = suppressionLevel;
    // A session that publishes statistics keeps its skipStats setting. In other sessions each call
    // decides anew, and passing null for stats skips the work for that frame.
    if (!s.publishStats) {
        s.skipStats = stats == nullptr;
    }
    s.stream->pushFrame(s.input);
    // The result is compared only after the push, so a call with a wrong outputCount has already
    // fed its frame to the stream. With 480 samples in the result and an outputCount of 441 it
    // throws, and output stays untouched.
    if (outputCount != s.result.size()) {
        throw std::invalid_argument("NcSession::process: Output frame size " + std::to_string(outputCount) +
                                    " is not equal to " + std::to_string(s.result.size()));
    }
    std::copy(s.result.begin(), s.result.end(), output);
    if (stats != nullptr) {
        stats->voiceLevel = s.lastStats.voiceLevel;
        stats->noiseLevel = s.lastStats.noiseLevel;
        stats->csdVerdict = s.lastStats.csdVerdict;
    }
}

template <typename T>
Nc<T>::~Nc() {
    if (!session || !session->stream) {
        return;
    }
    auto& access = *session->access;
    const auto stream = *session->stream;
    try {
        // Only a processor this session made is released: after a failed create there
        // is none, and the SDK object would refuse the empty handle.
        if (session->processorId != 0) {
            access.disableProcessor(stream, session->processorId);
            access.destroyProcessor(stream, session->processorId);
        }
    } catch (...) {
        // Also a broken invariant in a processor's teardown: a destructor must not throw.
        std::cerr << "Nc::~Nc: Exception caught while destroying the session" << std::endl;
    }
    // A separate try block, so the stream is closed even when releasing the processor threw.
    try {
        access.closeStream(stream);
    } catch (...) {
        // The SDK object is already gone, and its records with it.
    }
}

// The template bodies live in this source file, so these instantiations supply the code that the
// header's extern declarations promise. Another sample type needs a line in both places.
template class Nc<short>;
template class Nc<float>;

}  // namespace Tolva::AudioSdk
