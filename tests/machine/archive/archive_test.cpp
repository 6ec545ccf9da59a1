// The save-state archive's edge cases, as one table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/state.h"

namespace morvane {
namespace {

// A small owner with one field of each kind the archive carries.
struct Sample {
    u32 a = 0;
    u16 b = 0;
    std::vector<u8> v;
    u64 c = 0;

    // One method serves both directions, so its order is the stream's layout: tag at 0, a at 4, b
    // at 8, the length of v at 10, its bytes from 18, then c. The offsets in the helpers below
    // depend on this order.
    void Serialize(Archive& ar) {
        ar.Tag(kTagMachine);
        ar.Value(a);
        ar.Value(b);
        ar.Vec(v);
        ar.Value(c);
    }
};

std::vector<u8> Save(Sample s) {
    std::vector<u8> bytes;
    // The values are the buffer, the position, whether it is saving, and the ok flag. A load
    // passes false as the third.
    Archive ar{&bytes, 0, true, true};
    s.Serialize(ar);
    return bytes;
}

Sample Filled() {
    // The bytes within each number differ, so a read at a wrong offset or in the wrong byte order
    // gives a different value.
    return Sample{0x11223344, 0x5566, {1, 2, 3}, 0x0102030405060708ull};
}

struct Row {
    const char* name;
    std::function<std::vector<u8>()> stream;
    Sample before;  // the object loaded into
    bool ok;
    u32 a;
    u16 b;
    std::vector<u8> v;
    u64 c;
    u64 pos;  // read position after the load
};

// GoogleTest finds this by its name and uses it in messages; otherwise it would print a Row as raw
// bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class ArchiveTable : public ::testing::TestWithParam<Row> {};

// Checks the fields and the position for failed loads too, since a caller may be left with a
// partly loaded object.
TEST_P(ArchiveTable, Load) {
    const Row& row = GetParam();
    std::vector<u8> bytes = row.stream();
    Sample s = row.before;
    Archive ar{&bytes, 0, false, true};
    s.Serialize(ar);
    EXPECT_EQ(ar.ok, row.ok);
    EXPECT_EQ(s.a, row.a);
    EXPECT_EQ(s.b, row.b);
    EXPECT_EQ(s.v, row.v);
    EXPECT_EQ(s.c, row.c);
    EXPECT_EQ(ar.pos, row.pos);
}

// Differs from Filled in all four fields, so a field the load didn't touch can be told from one it
// read.
const Sample kOld{7, 8, {9, 9}, 10};
// Tag, a, b, the vector's length, its three bytes and c: 29 bytes in all.
const u64 kFull = 4 + 4 + 2 + 8 + 3 + 8;

// Cut(9) keeps the tag, a and the first of b's two bytes.
std::vector<u8> Cut(u64 n) {
    auto b = Save(Filled());
    b.resize(n);
    return b;
}

std::vector<u8> WithVecLength(u64 length) {
    auto b = Save(Filled());
    // Offset 10 is 4 + 4 + 2, where the length starts. The three data bytes and c stay as they
    // were, so only the length is wrong.
    std::memcpy(b.data() + 10, &length, 8);
    return b;
}

std::vector<u8> BadTag() {
    auto b = Save(Filled());
    // One flipped bit spoils the tag and leaves the rest of the stream valid.
    b[0] ^= 1;
    return b;
}

// A failure sets ok to false for good, but later values are still read where they fit. In the two
// rows that refuse the vector, c is therefore read from offset 18: the bytes 01 02 03 08 07 06 05
// 04, low byte first, give 0x0405060708030201 and end at 26. In the cut row, b needs two bytes at
// 8 and one is left, so the position stays at 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveTable,
    ::testing::Values(Row{"round_trip_ends_at_stream_end",
                          [] { return Save(Filled()); },
                          kOld,
                          true,
                          0x11223344,
                          0x5566,
                          {1, 2, 3},
                          0x0102030405060708ull,
                          kFull},
                      // Cut inside b: b and everything after keep old values; a is read.
                      Row{"cut_inside_field", [] { return Cut(9); }, kOld, false, 0x11223344, 8, {9, 9}, 10, 8},
                      Row{"vec_of_length_zero_empties",
                          [] {
                              return Save(Sample{1, 2, {}, 3});
                          },
                          kOld,
                          true,
                          1,
                          2,
                          {},
                          3,
                          4 + 4 + 2 + 8 + 8},
                      // A length beyond the stream leaves the vector; the u64 after it is
                      // read from the bytes that follow the length.
                      Row{"vec_longer_than_rest",
                          [] { return WithVecLength(1000); },
                          kOld,
                          false,
                          0x11223344,
                          0x5566,
                          {9, 9},
                          0x0405060708030201ull,
                          4 + 4 + 2 + 8 + 8},
                      // After a failed tag the vector consumes only its length.
                      Row{"vec_after_failed_tag",
                          BadTag,
                          kOld,
                          false,
                          0x11223344,
                          0x5566,
                          {9, 9},
                          0x0405060708030201ull,
                          4 + 4 + 2 + 8 + 8},
                      // An equal-length vector is copied in place.
                      Row{"vec_equal_length",
                          [] { return Save(Filled()); },
                          Sample{0, 0, {7, 7, 7}, 0},
                          true,
                          0x11223344,
                          0x5566,
                          {1, 2, 3},
                          0x0102030405060708ull,
                          kFull}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Archive, TagIsStoredReversed) {
    // The tag is stored as a number with its low byte first, so the letters MACH stand in the
    // stream as H, C, A, M.
    std::vector<u8> hcam{'H', 'C', 'A', 'M'};
    Archive ar{&hcam, 0, false, true};
    ar.Tag(kTagMachine);
    EXPECT_TRUE(ar.ok);
    EXPECT_EQ(ar.pos, 4u);

    std::vector<u8> mach{'M', 'A', 'C', 'H'};
    Archive bad{&mach, 0, false, true};
    bad.Tag(kTagMachine);
    EXPECT_FALSE(bad.ok);

    std::vector<u8> saved;
    Archive out{&saved, 0, true, true};
    out.Tag(kTagMachine);
    EXPECT_EQ(saved, hcam);
}

TEST(Archive, EqualLengthVecKeepsItsBuffer) {
    std::vector<u8> bytes = Save(Filled());
    Sample s{0, 0, {0, 0, 0}, 0};
    // A pointer into the vector taken before the load must still be valid after it, which holds
    // only if the vector is not reallocated.
    const u8* before = s.v.data();
    Archive ar{&bytes, 0, false, true};
    s.Serialize(ar);
    EXPECT_TRUE(ar.ok);
    EXPECT_EQ(s.v.data(), before);
}

TEST(Archive, FixedVecRefusesOtherSizes) {
    std::vector<u8> memory(16, 0xAB);
    const u8* buffer = memory.data();
    // One length is too short, one too long, and 2^62 is far more than could be allocated.
    for (u64 stored : {u64(8), u64(32), u64(1) << 62}) {
        // For the huge length only four bytes follow, so the stream claims much more than it
        // holds. The length and the bytes are written separately because Vec would write the true
        // length.
        std::vector<u8> other(stored < 64 ? stored : 4, 0x11);
        std::vector<u8> bytes;
        Archive out{&bytes, 0, true, true};
        u64 n = stored;
        out.Value(n);
        out.Bytes(other.data(), other.size());

        Archive in{&bytes, 0, false, true};
        in.FixedVec(memory);
        EXPECT_FALSE(in.ok) << stored;
        EXPECT_EQ(memory.size(), 16u);
        EXPECT_EQ(memory.data(), buffer);
        EXPECT_EQ(memory[0], 0xAB);
    }
    // The right size loads in place.
    std::vector<u8> same(16, 0x22), bytes;
    Archive out{&bytes, 0, true, true};
    // Vec and FixedVec share one stored form, a length followed by the bytes, so what one saves
    // the other can load.
    out.Vec(same);
    Archive in{&bytes, 0, false, true};
    in.FixedVec(memory);
    EXPECT_TRUE(in.ok);
    EXPECT_EQ(memory.data(), buffer);
    EXPECT_EQ(memory[15], 0x22);
}

TEST(Archive, HugeVecLengthFailsWithoutThrowing) {
    std::vector<u8> bytes(8);
    // This is 2^64 - 1. Adding it to the position 8 would wrap round to 7 and seem to fit, so the
    // length has to be compared with the bytes that remain.
    u64 n = ~u64(0);
    std::memcpy(bytes.data(), &n, 8);
    std::vector<u8> v{1};
    Archive ar{&bytes, 0, false, true};
    ar.Vec(v);
    EXPECT_FALSE(ar.ok);
    EXPECT_EQ(v, std::vector<u8>{1});
}

// Run-ahead's snapshots: a sparse save written over an earlier save gives
// the bytes of a fresh save, whatever the earlier one held; a sparse load
// gives what a plain load gives.
struct Big {
    u32 a = 0;
    // 20,000 bytes are four whole pieces of 4,096 and a tail of 3,616.
    std::vector<u8> memory = std::vector<u8>(20000);  // several 4 KiB pieces and a tail
    std::vector<u8> v;

    void Serialize(Archive& ar) {
        ar.Tag(kTagMachine);
        ar.Value(a);
        ar.FixedVec(memory);
        if (ar.saving) ar.Zeros(5000);
        // A load must step over the same 5,000 bytes that a save fills with zeros. Otherwise the
        // length of v would be read from those zeros and v would come out empty.
        if (!ar.saving) ar.pos += 5000;
        ar.Vec(v);
    }
};

Big Made(u32 seed, size_t vecSize) {
    Big b;
    b.a = seed;
    // The product is shifted before it is cut to a byte: with seed 7, index 8 gives 56 >> 3 = 7.
    // Different seeds thus give different memory.
    for (size_t i = 0; i < b.memory.size(); ++i) b.memory[i] = u8(i * seed >> 3);
    b.v.assign(vecSize, u8(seed));
    return b;
}

// Saves without sparse into an empty buffer, which gives the bytes that the sparse saves are
// measured against.
std::vector<u8> Fresh(Big b) {
    std::vector<u8> bytes;
    Archive ar{&bytes, 0, true, true};
    b.Serialize(ar);
    return bytes;
}

TEST(Archive, SparseSaveOverAnEarlierSaveEqualsAFreshSave) {
    const Big now = Made(7, 100);
    struct Case {
        const char* name;
        std::vector<u8> earlier;
    };
    std::vector<u8> touched = Fresh(now);
    // The tag, a and the memory's length take 16 bytes, so this changes memory[8197]; the third
    // piece covers 8192 to 12287.
    touched[4 + 4 + 8 + 4096 * 2 + 5] ^= 0xFF;  // one byte in the third piece of the memory
    // The sizes matter as much as the contents: a save of now takes 25,124 bytes, so the buffer
    // has to grow in some rows and is too long in others.
    const Case cases[] = {
        {"nothing", {}},
        {"the same state", Fresh(now)},
        {"one byte changed", touched},
        {"another state", Fresh(Made(3, 100))},
        {"a shorter one", Fresh(Made(3, 10))},
        {"a longer one", Fresh(Made(3, 1000))},
        {"junk", std::vector<u8>(50000, 0xEE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = c.earlier;
        Archive ar{&bytes, 0, true, true};
        ar.sparse = true;
        Big b = now;
        b.Serialize(ar);
        // The position marks the end of the new save; what lies beyond it belongs to the earlier
        // one. The junk buffer starts with 50,000 bytes and must end with 25,124.
        bytes.resize(ar.pos);
        EXPECT_TRUE(bytes == Fresh(now));

        // Starts with other memory and a vector of 3, so the sparse load must replace all of it
        // and grow v to 100.
        Big into = Made(5, 3);
        Archive in{&bytes, 0, false, true};
        in.sparse = true;
        into.Serialize(in);
        EXPECT_TRUE(in.ok);
        EXPECT_EQ(into.a, now.a);
        EXPECT_TRUE(into.memory == now.memory);
        EXPECT_EQ(into.v, now.v);
    }
}

}  // namespace
}  // namespace morvane
