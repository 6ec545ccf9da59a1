// Block set 3 of the translated game code. This build carries no
// translations: the set is empty.
#include "blocks/block_tables.h"

namespace morvane {

template <>
struct BlockSet<3> {};

extern const BlockRecord* const g_blocks_3 = nullptr;
extern const u64 g_blocks_3_count = 0;
extern const FunctionRecord* const g_functions_3 = nullptr;
extern const u64 g_functions_3_count = 0;

}  // namespace morvane
