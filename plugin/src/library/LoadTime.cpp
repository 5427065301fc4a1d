#include "common/ExitGate.h"
#include "lib/tolva/TolvaNC.h"

// Runs when the library is loaded. OpenBLAS is a direct dependency of this
// library, so the loader has already run its initialiser and its thread pool
// exists when the switch is applied.
__attribute__((constructor)) static void set_openblas_threads_num_on_load() {
    plugin::tolva::set_num_threads(1);
    // ONNX Runtime registers most of its exit-time teardown only when first used. An
    // exit that began meanwhile would run that teardown first, under the thread still
    // inside ONNX Runtime, whatever call holds it; so the first use happens here,
    // before any of the host's calls, and not in one of them.
    plugin::tolva::settle_runtimes_once();
    // Every dependency loaded with the library has registered its exit-time teardown
    // by now, ONNX Runtime's first-use teardown included; the exit gate closes before
    // all of it.
    TOLVA::COMMON::ExitGate::runBeforeTeardownRegisteredSoFar();
}
