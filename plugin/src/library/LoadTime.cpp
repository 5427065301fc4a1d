#include "common/ExitGate.h"
#include "lib/tolva/TolvaNC.h"

// Runs when the library is loaded. OpenBLAS is a direct dependency of this
// library, so the loader has already run its initialiser and its thread pool
// exists when the switch is applied.
__attribute__((constructor)) static void set_openblas_threads_num_on_load() {
    plugin::tolva::set_num_threads(1);
    // Every dependency loaded with the library has registered its exit-time teardown
    // by now; the exit gate closes before all of it.
    TOLVA::COMMON::ExitGate::runBeforeTeardownRegisteredSoFar();
}
