// Block set 18 of the translated game code. This build carries no
// translations: the set is empty.
#include "blocks/block_tables.h"

namespace morvane {

template <>
struct BlockSet<18> {};

extern const BlockRecord* const g_blocks_18 = nullptr;
extern const u64 g_blocks_18_count = 0;
extern const FunctionRecord* const g_functions_18 = nullptr;
extern const u64 g_functions_18_count = 0;

}  // namespace morvane
