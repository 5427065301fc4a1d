#pragma once

// Every ONNX Runtime call of the engine goes through the API table of version 18,
// whatever newer version the installed headers describe: the wrapper types must not
// fetch their own table, so this header is the only way the engine includes them.
// OnnxExecutableNetworkRuntime.cpp fetches the table once at library load.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

namespace TOLVA::INFER {

inline constexpr uint32_t kOrtApiVersion = 18;

}  // namespace TOLVA::INFER
