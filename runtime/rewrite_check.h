// The rewrite check: a sampled call of a rewrite runs both ways from one saved
// machine state (the rewrite, then the game's routine on the interpreter) and
// the outcomes are compared; the machine keeps the game's. Coverage of the
// game's routine accumulates in a file across runs.
#pragma once

#include "runtime/runtime.h"

namespace morvane {

// Checks one call at the rewrite's address with its code check passed. False
// only when the rewrite declined (nothing restored); true: the call is done,
// with the machine as the game's code left it.
bool CheckRewrite(Runtime& runtime, machine::SH2& cpu, const Lift& lift, Runtime::LiftCheck& check);

// At the end, when MORVANE_LIFT_CHECK is set: merges and rewrites the
// coverage file (MORVANE_LIFT_COVERAGE) and prints one report per rewrite.
void ReportRewrites(Runtime& runtime);

}  // namespace morvane
