// This build carries no game module: registration adds nothing.
#include "runtime/recomp.h"

namespace morvane {

void RegisterGame() {}

}  // namespace morvane
