// Block set 7 of the translated game code. This build carries no
// translations: the set is empty.
#include "blocks/block_tables.h"

namespace morvane {

template <>
struct BlockSet<7> {};

extern const BlockRecord* const g_blocks_7 = nullptr;
extern const u64 g_blocks_7_count = 0;
extern const FunctionRecord* const g_functions_7 = nullptr;
extern const u64 g_functions_7_count = 0;

}  // namespace morvane
