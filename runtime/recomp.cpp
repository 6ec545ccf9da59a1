/*
 * Holds the shared views of guest memory, null until attachment.
 */
#include "runtime/recomp.h"

namespace morvane {

u8* g_ramHigh = nullptr;
u8* g_ramLow = nullptr;
u8* g_rom = nullptr;

}  // namespace morvane
