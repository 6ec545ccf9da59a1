// Block set 5 of the translated game code. This build carries no
// translations: the set is empty.
#include "blocks/block_tables.h"

namespace morvane {

template <>
struct BlockSet<5> {};

extern const BlockRecord* const g_blocks_5 = nullptr;
extern const u64 g_blocks_5_count = 0;
extern const FunctionRecord* const g_functions_5 = nullptr;
extern const u64 g_functions_5_count = 0;

}  // namespace morvane
