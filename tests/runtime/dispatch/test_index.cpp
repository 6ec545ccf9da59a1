// This test program's own index of translations: none.
#include "blocks/block_tables.h"

namespace morvane {
BlockTable g_blockTables[1] = {};
extern const u64 g_blockTableCount = 1;
}  // namespace morvane
