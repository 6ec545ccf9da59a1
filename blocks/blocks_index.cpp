// The index of the block sets. The sets' tables and counts are constants of
// other source files, so the index is filled by its static initialiser, before
// main starts; nothing writes it afterwards.
#include "blocks/block_tables.h"

namespace morvane {

// These declarations repeat the names the set files define, since the shared header does not
// declare them. A const at namespace scope is local to its source file unless declared extern, so
// both sides need the extern for the names to meet at link time. The table row below reads all
// four names of each set, so a set without its definitions fails the link.
extern const BlockRecord* const g_blocks_0;
extern const u64 g_blocks_0_count;
extern const FunctionRecord* const g_functions_0;
extern const u64 g_functions_0_count;
extern const BlockRecord* const g_blocks_1;
extern const u64 g_blocks_1_count;
extern const FunctionRecord* const g_functions_1;
extern const u64 g_functions_1_count;
extern const BlockRecord* const g_blocks_2;
extern const u64 g_blocks_2_count;
extern const FunctionRecord* const g_functions_2;
extern const u64 g_functions_2_count;
// Set 3 is defined with null tables and zero counts, as are sets 5, 7, 13, 14, 15 and 18. An empty
// set still defines its four names, because its row below refers to them.
extern const BlockRecord* const g_blocks_3;
extern const u64 g_blocks_3_count;
extern const FunctionRecord* const g_functions_3;
extern const u64 g_functions_3_count;
extern const BlockRecord* const g_blocks_4;
extern const u64 g_blocks_4_count;
extern const FunctionRecord* const g_functions_4;
extern const u64 g_functions_4_count;
extern const BlockRecord* const g_blocks_5;
extern const u64 g_blocks_5_count;
extern const FunctionRecord* const g_functions_5;
extern const u64 g_functions_5_count;
extern const BlockRecord* const g_blocks_6;
extern const u64 g_blocks_6_count;
extern const FunctionRecord* const g_functions_6;
extern const u64 g_functions_6_count;
extern const BlockRecord* const g_blocks_7;
extern const u64 g_blocks_7_count;
extern const FunctionRecord* const g_functions_7;
extern const u64 g_functions_7_count;
extern const BlockRecord* const g_blocks_8;
extern const u64 g_blocks_8_count;
extern const FunctionRecord* const g_functions_8;
extern const u64 g_functions_8_count;
extern const BlockRecord* const g_blocks_9;
extern const u64 g_blocks_9_count;
extern const FunctionRecord* const g_functions_9;
extern const u64 g_functions_9_count;
extern const BlockRecord* const g_blocks_10;
extern const u64 g_blocks_10_count;
extern const FunctionRecord* const g_functions_10;
extern const u64 g_functions_10_count;
extern const BlockRecord* const g_blocks_11;
extern const u64 g_blocks_11_count;
extern const FunctionRecord* const g_functions_11;
extern const u64 g_functions_11_count;
extern const BlockRecord* const g_blocks_12;
extern const u64 g_blocks_12_count;
extern const FunctionRecord* const g_functions_12;
extern const u64 g_functions_12_count;
extern const BlockRecord* const g_blocks_13;
extern const u64 g_blocks_13_count;
extern const FunctionRecord* const g_functions_13;
extern const u64 g_functions_13_count;
extern const BlockRecord* const g_blocks_14;
extern const u64 g_blocks_14_count;
extern const FunctionRecord* const g_functions_14;
extern const u64 g_functions_14_count;
extern const BlockRecord* const g_blocks_15;
extern const u64 g_blocks_15_count;
extern const FunctionRecord* const g_functions_15;
extern const u64 g_functions_15_count;
extern const BlockRecord* const g_blocks_16;
extern const u64 g_blocks_16_count;
extern const FunctionRecord* const g_functions_16;
extern const u64 g_functions_16_count;
extern const BlockRecord* const g_blocks_17;
extern const u64 g_blocks_17_count;
extern const FunctionRecord* const g_functions_17;
extern const u64 g_functions_17_count;
extern const BlockRecord* const g_blocks_18;
extern const u64 g_blocks_18_count;
extern const FunctionRecord* const g_functions_18;
extern const u64 g_functions_18_count;

// Not const, because the initialiser below writes it. The zeroing happens before any code runs, so
// a static initialiser elsewhere that reads the index too early finds null tables with zero
// counts.
BlockTable g_blockTables[19] = {};
// Must equal the number of entries above. This 19, the two array bounds and the loop bound change
// together when a set is added, along with its declarations and its row.
extern const u64 g_blockTableCount = 19;

namespace {
// The flag exists to make the lambda run during static initialisation. The order of such
// initialisers across source files is not fixed, so the sets' pointers and counts must be
// compile-time constants, as null and 0 are; a value computed at startup might still be zero when
// it is copied here.
const bool g_indexFilled = [] {
    // The row position is the set number, and each row follows the member order of BlockTable.
    // Swapping the two counts of a row would still compile and pair each table with the wrong
    // length.
    const BlockTable sets[19] = {
        {g_blocks_0, g_blocks_0_count, g_functions_0, g_functions_0_count},
        {g_blocks_1, g_blocks_1_count, g_functions_1, g_functions_1_count},
        {g_blocks_2, g_blocks_2_count, g_functions_2, g_functions_2_count},
        {g_blocks_3, g_blocks_3_count, g_functions_3, g_functions_3_count},
        {g_blocks_4, g_blocks_4_count, g_functions_4, g_functions_4_count},
        {g_blocks_5, g_blocks_5_count, g_functions_5, g_functions_5_count},
        {g_blocks_6, g_blocks_6_count, g_functions_6, g_functions_6_count},
        {g_blocks_7, g_blocks_7_count, g_functions_7, g_functions_7_count},
        {g_blocks_8, g_blocks_8_count, g_functions_8, g_functions_8_count},
        {g_blocks_9, g_blocks_9_count, g_functions_9, g_functions_9_count},
        {g_blocks_10, g_blocks_10_count, g_functions_10, g_functions_10_count},
        {g_blocks_11, g_blocks_11_count, g_functions_11, g_functions_11_count},
        {g_blocks_12, g_blocks_12_count, g_functions_12, g_functions_12_count},
        {g_blocks_13, g_blocks_13_count, g_functions_13, g_functions_13_count},
        {g_blocks_14, g_blocks_14_count, g_functions_14, g_functions_14_count},
        {g_blocks_15, g_blocks_15_count, g_functions_15, g_functions_15_count},
        {g_blocks_16, g_blocks_16_count, g_functions_16, g_functions_16_count},
        {g_blocks_17, g_blocks_17_count, g_functions_17, g_functions_17_count},
        {g_blocks_18, g_blocks_18_count, g_functions_18, g_functions_18_count},
    };
    // Arrays cannot be assigned whole, so the rows are copied one by one. For k = 5 the entry
    // becomes null, 0, null, 0: the empty set keeps its slot, and a loop bounded by its counts
    // runs zero times.
    for (u64 k = 0; k < 19; ++k) g_blockTables[k] = sets[k];
    return true;
}();
}  // namespace

}  // namespace morvane
