// Static discovery for the block database plugs in here. This build keeps no
// block database, so a first run records nothing.
#include "runtime/runtime.h"

namespace morvane {

void Explore(Runtime&, Region&, u32) {}

}  // namespace morvane
