// Block set 13 of the translated game code. This build carries no
// translations: the set is empty.
#include "blocks/block_tables.h"

namespace morvane {

template <>
struct BlockSet<13> {};

extern const BlockRecord* const g_blocks_13 = nullptr;
extern const u64 g_blocks_13_count = 0;
extern const FunctionRecord* const g_functions_13 = nullptr;
extern const u64 g_functions_13_count = 0;

}  // namespace morvane
