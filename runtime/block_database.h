// The block database: a text file of every block that ran or that static
// discovery found, each as its address and code bytes, for the generator of
// translations. Kept across runs: each rewrite merges this run's blocks in.
#pragma once

#include <set>
#include <string>

#include "runtime/runtime.h"

namespace morvane {

// Each byte as two upper-case hexadecimal digits, high nibble first.
std::string HexBytes(const u8* data, size_t count);

enum class DatabaseRead { Missing, Read, Unreadable };

// Adds the records of the file at `path` to `lines`: every whole line with its
// line end removed, except empty lines and lines that begin with "#".
DatabaseRead ReadBlockDatabase(const std::string& path, std::set<std::string>& lines);

// Merges the blocks that ran and the discovered blocks into the file and
// rewrites it whole; the old file stays as it was when that fails.
void SaveBlocks(Runtime& runtime);

}  // namespace morvane
