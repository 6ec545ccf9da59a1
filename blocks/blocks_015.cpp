// Block set 15 of the translated game code. This build carries no
// translations: the set is empty.
#include "blocks/block_tables.h"

namespace morvane {

template <>
struct BlockSet<15> {};

extern const BlockRecord* const g_blocks_15 = nullptr;
extern const u64 g_blocks_15_count = 0;
extern const FunctionRecord* const g_functions_15 = nullptr;
extern const u64 g_functions_15_count = 0;

}  // namespace morvane
