/*
 * Turns configuration texts into the engine and device enums by searching a small static table,
 * and throws with the offending text when no entry matches.
 */
#include "inference/ExecutableNetworkConfiguration.h"

#include <utility>

#include "common/QimException.h"

namespace TOLVA::INFER {

// A text accepted here need not be loadable: InferenceEngine::loadNetwork takes only NATIVE and
// ONNX and refuses the other two values.
InferEngineType stringToEngineType(const std::string& text) {
    static const std::pair<const char*, InferEngineType> kTypes[] = {{"NATIVE", InferEngineType::NATIVE},
                                                                     {"OPEN_VINO", InferEngineType::OPEN_VINO},
                                                                     {"ONNX", InferEngineType::ONNX},
                                                                     {"CORE_ML", InferEngineType::CORE_ML}};
    for (const auto& [name, type] : kTypes) {
        // The comparison is between whole strings, so "onnx" or "ONNX " matches nothing and
        // reaches the throw.
        if (text == name) return type;
    }
    throw COMMON::QimInvalidParameterException("Unknown engine type: " + text);
}

InferDevice stringToInferDevice(const std::string& text) {
    static const std::pair<const char*, InferDevice> kDevices[] = {
        {"CPU", InferDevice::CPU}, {"GPU_CPU", InferDevice::GPU_CPU}, {"ALL", InferDevice::ALL}};
    for (const auto& [name, device] : kDevices) {
        if (text == name) return device;
    }
    throw COMMON::QimInvalidParameterException("Unknown infer device: " + text);
}

}  // namespace TOLVA::INFER
