/*
 * Controls the lifetime of the single SDK object and hands out weak references to it. globalInit
 * and globalDestroy must alternate, and a repeated call of either throws std::logic_error. `sdk`
 * is used without a lock, so callers must keep start-up, shutdown and getQim from overlapping.
 */
#include "sdk/QimAdapter.h"

#include <stdexcept>

#include "common/NoDestructor.h"

namespace Tolva::AudioSdk {

QimAdapter& QimAdapter::getInstance() {
    static TOLVA::COMMON::NoDestructor<QimAdapter> instance;
    return instance.get();
}

void QimAdapter::globalInit(const std::wstring& workingDirectory) {
    if (sdk) {
        throw std::logic_error("QimAdapter::globalInit: SDK already initialized");
    }
    TOLVA::SDK::Configuration configuration{workingDirectory, 1, TOLVA::COMMON::Logger::Level::Off, {}};
    sdk = std::make_shared<TOLVA::SDK>();
    try {
        sdk->initialize(configuration);
    } catch (...) {
        // A half-initialised object is forgotten so that start-up can be tried again.
        sdk.reset();
        throw;
    }
}

void QimAdapter::globalDestroy() {
    if (!sdk) {
        throw std::logic_error("QimAdapter::globalDestroy: SDK not initialized");
    }
    // Finalised while still held, so notifiers and streams finish on a live object. After the
    // reset, weak references expire once no running call holds the object.
    sdk->finalize();
    sdk.reset();
}

// A reference taken before globalInit is empty and stays so; it does not pick up an SDK created
// later.
std::weak_ptr<TOLVA::SDK> QimAdapter::getQim() const { return sdk; }

bool QimAdapter::isSupportedSampleRate(SamplingRate rate) {
    switch (rate) {
        case SamplingRate::Hz8000:
        case SamplingRate::Hz16000:
        case SamplingRate::Hz24000:
        case SamplingRate::Hz32000:
        case SamplingRate::Hz44100:
        case SamplingRate::Hz48000:
        case SamplingRate::Hz88200:
        case SamplingRate::Hz96000:
            return true;
    }
    // Reached by values outside the list, such as an integer cast to the enum.
    return false;
}

bool QimAdapter::isSupportedFrameDuration(FrameDuration duration) {
    switch (duration) {
        case FrameDuration::Ms10:
        case FrameDuration::Ms15:
        case FrameDuration::Ms20:
        case FrameDuration::Ms30:
        case FrameDuration::Ms32:
            return true;
    }
    return false;
}

}  // namespace Tolva::AudioSdk
