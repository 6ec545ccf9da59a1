/*
 * Raises the shared code epoch, so an epoch stored earlier no longer matches.
 */
#include "machine/sh2.h"
#include "runtime/host_hooks.h"

namespace morvane {

void CodeChanged() {
    ++machine::g_codeEpoch;
}

}  // namespace morvane
