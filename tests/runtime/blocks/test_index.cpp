// This test program's own index of translations, filled by each test before it
// attaches.
#include "blocks/block_tables.h"

namespace morvane {
BlockTable g_blockTables[2] = {};
extern const u64 g_blockTableCount = 2;
}  // namespace morvane
