// The backup library's ten functions (select, format, status, write, read,
// delete, directory, verify, and the two date conversions) on `g_backup` and
// the game's records in guest memory. Arguments in R4-R7, result in R0.
//
// Directory record (36 bytes): 0 name (12, NUL-terminated), 12 comment (11),
// 23 language, 24 date (u32), 28 data size (u32), 32 blocks (u16), 34 untouched.
// Date record (6 bytes): year - 1980, month, day, hour, minute, weekday.
#pragma once

#include <string>

#include "machine/types.h"

namespace morvane::machine {
class SH2;
}

namespace morvane::hle {

// Performs backup-library function k (0 to 9) for the calling processor.
void Bup(machine::SH2& cpu, u32 k);

// The guest bytes from `address` on, up to the first zero byte, at most 11.
std::string GuestString(machine::SH2& cpu, u32 address);

}  // namespace morvane::hle
