// The machine's save-state section.
#include "machine/machine.h"

namespace morvane::machine {

void Machine::Serialize(Archive& ar) {
    ar.Tag(kTagMachine);
    ar.Tag(kTagMachineEnd);
}

}  // namespace morvane::machine
