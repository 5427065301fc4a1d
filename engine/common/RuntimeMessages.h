#pragma once

#include <string_view>

// Where the messages of a runtime the engine embeds (ONNX Runtime's own warnings and
// errors) go. The embedding code installs a sink that hands them to its log writer
// under a target of their own; without one they go to the engine's logger (which the
// library keeps quiet), never to standard error.
namespace TOLVA::COMMON {

enum class RuntimeMessageLevel { Warning, Error };

// Called on whichever thread ONNX Runtime reports from; one line of text, no line
// break. Must not throw.
using RuntimeMessageSink = void (*)(RuntimeMessageLevel level, std::string_view text) noexcept;

// Installs (or, with nullptr, removes) the sink; safe to call at any time.
void setRuntimeMessageSink(RuntimeMessageSink sink);
RuntimeMessageSink runtimeMessageSink();

}  // namespace TOLVA::COMMON
