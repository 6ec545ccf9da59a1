// Block set 14 of the translated game code. This build carries no
// translations: the set is empty.
#include "blocks/block_tables.h"

namespace morvane {

template <>
struct BlockSet<14> {};

extern const BlockRecord* const g_blocks_14 = nullptr;
extern const u64 g_blocks_14_count = 0;
extern const FunctionRecord* const g_functions_14 = nullptr;
extern const u64 g_functions_14_count = 0;

}  // namespace morvane
