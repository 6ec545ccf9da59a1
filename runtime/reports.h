// What the runtime's end prints: the MORVANE_LIST_BELOW entry list and the
// statistics summary of "--stats".
#pragma once

#include "runtime/runtime.h"

namespace morvane {

// Every entry that ran and begins a block, below the address in
// MORVANE_LIST_BELOW (hexadecimal; unset, 0 or no number: nothing).
void ListEntriesBelow(const Runtime& runtime);

// The eight most-run interpreted entries and the four summary lines.
void PrintStatistics(const Runtime& runtime);

}  // namespace morvane
