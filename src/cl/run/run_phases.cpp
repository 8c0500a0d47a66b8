// The table of phase and preprocessor entries.
#include "cl/run/run_phases.h"

namespace {

CLPHASES g_phases{};

} // namespace

CLPHASES& PhaseTableCL() {
    return g_phases;
}
