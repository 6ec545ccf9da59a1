#include "hle/hle_bios.h"

namespace morvane::hle {
namespace {
// Set when a machine is installed; nothing installs one yet.
bool g_installed = false;
}  // namespace

bool Active() { return g_installed; }

bool Run(machine::SH2&, u32) { return g_installed; }

}  // namespace morvane::hle
