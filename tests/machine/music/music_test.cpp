// The CD-audio player, through its functions, with synthetic sectors whose
// samples name themselves: in frame-address mode pair k of the sector at FAD f
// is (f, k); in track mode pair k of sector s of track t is (t * 1000 + s, k).
#include "machine/music.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace morvane::music {
namespace {

constexpr u32 kPairs = 588;

// Writes one raw sector of 588 pairs at 4 bytes each, 2352 bytes, left sample first and low byte
// first. A left value of 1000 (0x03E8) is stored as E8 03.
void FillSector(i16 left, u8* buffer) {
    for (u32 k = 0; k < kPairs; ++k) {
        u16 l = u16(left), r = u16(k);
        buffer[k * 4 + 0] = u8(l);
        buffer[k * 4 + 1] = u8(l >> 8);
        buffer[k * 4 + 2] = u8(r);
        buffer[k * 4 + 3] = u8(r >> 8);
    }
}

struct Pair {
    i16 left, right;
    bool operator==(const Pair&) const = default;
};

// The player is a set of free functions over shared state, so each case starts from Reset and
// fresh callbacks.
class Music : public ::testing::Test {
  protected:
    void SetUp() override {
        Reset();
        SetSectorReader([this](u32 fad, u8* buffer) {
            // Counted before the failure check, so refused reads count too. The track callback
            // below leaves the counter alone.
            ++reads;
            if (fad == failAt) return false;
            FillSector(i16(fad), buffer);
            return true;
        });
        // Track 1 is data; tracks 2 to 5 are audio with `track` sectors each.
        SetDisc(Disc{[](int track) { return track >= 2 && track <= 5 ? u32(track) : 0u; },
                     [](int track, u32 sector, u8* buffer) {
                         // Valid sectors run from 0 to track - 1, so track 3 serves sectors 0, 1
                         // and 2 and refuses 3.
                         if (track < 2 || track > 5 || sector >= u32(track)) return false;
                         FillSector(i16(track * 1000 + sector), buffer);
                         return true;
                     }});
    }
    // The sector reader captures `this`, so it has to be removed before the fixture object goes
    // away.
    void TearDown() override {
        Reset();
        SetSectorReader({});
        SetDisc({});
    }

    // Takes pairs until Next says false or `limit` have come.
    std::vector<Pair> Pull(u64 limit) {
        std::vector<Pair> out;
        for (u64 i = 0; i < limit; ++i) {
            // Starting from 99 shows that Next itself writes the zeros when it has nothing to
            // play.
            i16 l = 99, r = 99;
            if (!Next(l, r)) {
                EXPECT_EQ(l, 0);
                EXPECT_EQ(r, 0);
                break;
            }
            out.push_back({l, r});
        }
        return out;
    }

    // Zero lies outside the ranges played here, so no read fails until a case sets this.
    u32 failAt = 0;
    u32 reads = 0;
};

// MORVANE_MUSIC_LOG is read once per process: the case runs in a child of its
// own that sets it before the player's first use.
TEST(MusicDiagnostics, LogText) {
    // The threadsafe style runs the test binary afresh for the child, so nothing there has read
    // the variable before setenv.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MORVANE_MUSIC_LOG", "1", 1);
            SetSectorReader([](u32, u8* buffer) {
                FillSector(0, buffer);
                return true;
            });
            PlaySectors(300, 450, 2);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        testing::Eq(std::string("music: PlaySectors FAD 300..450 (exclusive), repeats=2\n")));
}

TEST_F(Music, SilenceWhileStopped) {
    i16 l = 5, r = 5;
    EXPECT_FALSE(Next(l, r));
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(GetState(), kStopped);
    EXPECT_EQ(reads, 0u);
}

// `repeats` counts the passes after the first: 10 sectors with 2 repeats give 10 * 3 * 588 = 17640
// pairs.
struct RangeRow {
    u32 start, end;
    int repeats;
    u64 pairs;  // pairs given before Next says false
    int state;  // afterwards
};
void PrintTo(const RangeRow& row, std::ostream* os) {
    *os << row.start << ".." << row.end << " x" << row.repeats;
}

class MusicRange : public Music, public ::testing::WithParamInterface<RangeRow> {};

TEST_P(MusicRange, PlaysEveryPairOfEveryPass) {
    const RangeRow& row = GetParam();
    PlaySectors(row.start, row.end, row.repeats);
    EXPECT_EQ(SectorPlayback(), row.pairs != 0);
    // Asking for 10 pairs too many makes a player that runs on fail the size check instead of
    // being cut off at the right count.
    std::vector<Pair> got = Pull(row.pairs + 10);
    ASSERT_EQ(got.size(), row.pairs);
    // An inverted range would wrap in unsigned arithmetic and an empty one would give a modulus of
    // zero. Both expect no pairs, so the 1 is just a placeholder.
    u32 length = row.end > row.start ? row.end - row.start : 1;
    for (u64 i = 0; i < got.size(); ++i) {
        // For 1000..1010, pair 6500 is in the 12th sector played (6500 / 588 = 11). 11 % 10 = 1
        // puts it in the second pass at FAD 1001, position 32.
        Pair want{i16(row.start + (i / kPairs) % length), i16(i % kPairs)};
        ASSERT_EQ(got[i], want) << "pair " << i;
    }
    EXPECT_EQ(GetState(), row.state);
}

INSTANTIATE_TEST_SUITE_P(Cases, MusicRange,
                         ::testing::Values(RangeRow{1000, 1000, 0, 0, kStopped},  // empty range refused
                                           RangeRow{1010, 1000, 0, 0, kStopped},  // inverted range refused
                                           RangeRow{1000, 1010, 0, 5880, kPaused},
                                           RangeRow{1000, 1010, 2, 17640, kPaused},
                                           RangeRow{1000, 1001, 1, 1176, kPaused}));

TEST_F(Music, RepeatFifteenNeverEnds) {
    PlaySectors(1000, 1002, 15);
    // Twenty passes are more than the 16 that a plain count of 15 repeats would allow.
    std::vector<Pair> got = Pull(20 * 2 * kPairs);
    ASSERT_EQ(got.size(), 20 * 2 * kPairs);
    EXPECT_EQ(got.back(), (Pair{1001, 587}));
    EXPECT_EQ(GetState(), kPlaying);
}

TEST_F(Music, NoSectorReaderLeavesPlayerStopped) {
    SetSectorReader({});
    PlaySectors(1000, 1010, 0);
    EXPECT_EQ(GetState(), kStopped);
    EXPECT_FALSE(SectorPlayback());
}

TEST_F(Music, CurrentFadFollowsTheSectorSounding) {
    PlaySectors(1000, 1010, 0);
    EXPECT_EQ(CurrentFAD(), 1000u);  // nothing loaded yet
    Pull(1);
    EXPECT_EQ(CurrentFAD(), 1000u);
    // Together with the pair already taken this makes 588, exactly one sector. The reported FAD
    // moves on with the last pair, before the next sector is read.
    Pull(kPairs - 1);
    EXPECT_EQ(CurrentFAD(), 1001u);  // sector done, next not loaded
    Pull(1);
    EXPECT_EQ(CurrentFAD(), 1001u);
}

TEST_F(Music, PauseAndResumeKeepThePosition) {
    PlaySectors(1000, 1010, 0);
    Pull(300);
    Pause();
    EXPECT_EQ(GetState(), kPaused);
    EXPECT_TRUE(Pull(5).empty());
    Resume();
    EXPECT_EQ(Pull(1), (std::vector<Pair>{{1000, 300}}));
    // One read in total: resuming carries on in the sector already loaded instead of fetching it
    // again.
    EXPECT_EQ(reads, 1u);

    Stop();
    // Resume acts on a paused player only; after Stop it has no effect.
    Resume();
    EXPECT_EQ(GetState(), kStopped);
    EXPECT_TRUE(Pull(1).empty());
}

TEST_F(Music, ReadFailureStopsMidRange) {
    failAt = 1003;
    PlaySectors(1000, 1010, 0);
    ::testing::internal::CaptureStderr();
    std::vector<Pair> got = Pull(10 * kPairs);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Sectors 1000 to 1002 play in full before the failure. The player then ends as kStopped,
    // where a range that runs out ends as kPaused.
    EXPECT_EQ(got.size(), 3 * kPairs);
    EXPECT_EQ(got.back(), (Pair{1002, 587}));
    EXPECT_EQ(GetState(), kStopped);
    EXPECT_EQ(err, "CDDA: cannot read the audio sector at FAD 1003\n");
}

TEST_F(Music, TrackMode) {
    EXPECT_TRUE(IsAudioTrack(3));
    EXPECT_FALSE(IsAudioTrack(1));

    Play(1, 3, 0);  // a data track
    EXPECT_EQ(GetState(), kStopped);

    Play(3, 1, 0);  // last below first: track 3 alone
    EXPECT_EQ(CurrentTrack(), 3);
    std::vector<Pair> got = Pull(100 * kPairs);
    ASSERT_EQ(got.size(), 3 * kPairs);
    EXPECT_EQ(got.front(), (Pair{3000, 0}));
    EXPECT_EQ(got.back(), (Pair{3002, 587}));
    EXPECT_EQ(GetState(), kPaused);

    // Tracks 2 and 3, once more after the first pass.
    Play(2, 3, 1);
    got = Pull(100 * kPairs);
    ASSERT_EQ(got.size(), 2 * 5 * kPairs);
    const i16 order[] = {2000, 2001, 3000, 3001, 3002, 2000, 2001, 3000, 3001, 3002};
    // Pair 7 of each sector is enough to prove the order: tracks 2 and 3 back to back, then both
    // again.
    for (int s = 0; s < 10; ++s) EXPECT_EQ(got[s * kPairs + 7], (Pair{order[s], 7})) << "sector " << s;
    EXPECT_EQ(CurrentTrack(), 3);
    // At the end the position rests one past the last sector of track 3, whose sectors are 0 to 2.
    EXPECT_EQ(CurrentSector(), 3u);
}

// The third Archive value sets the direction: true here to write, false where the cases load.
std::vector<u8> Save() {
    std::vector<u8> bytes;
    Archive ar{&bytes, 0, true, true};
    Serialize(ar);
    return bytes;
}

TEST_F(Music, StateResumesMidSector) {
    PlaySectors(1000, 1010, 2);
    // Stops at pair 100 of sector 1001. The pairs taken after saving run into sector 1002, so
    // loading has to bring the earlier sector back.
    Pull(kPairs + 100);
    std::vector<u8> state = Save();
    EXPECT_EQ(state.size(), 2401u);
    std::vector<Pair> after = Pull(kPairs);

    Stop();
    u32 readsBefore = reads;
    Archive ar{&state, 0, false, true};
    Serialize(ar);
    EXPECT_TRUE(ar.ok);
    // Loading must consume exactly the bytes that saving wrote.
    EXPECT_EQ(ar.pos, state.size());
    EXPECT_EQ(reads, readsBefore);  // the sector comes from the state
    EXPECT_EQ(Pull(kPairs), after);
}

TEST_F(Music, StateWithImpossibleValuesIsRefused) {
    PlaySectors(1000, 1010, 0);
    Pull(10);
    std::vector<u8> good = Save();
    // samplePos is the eighth field after the tag: 4 + 7 * 4 bytes in.
    std::vector<u8> badPos = good;
    // 588 is legal and means the sector is used up, so 589 is the first impossible position.
    u32 pos = 589;
    std::memcpy(badPos.data() + 32, &pos, 4);
    std::vector<u8> badState = good;
    i32 state = 7;
    // The player state is the first field, right after the 4-byte tag.
    std::memcpy(badState.data() + 4, &state, 4);
    std::vector<u8> badTag = good;
    badTag[0] ^= 1;

    for (std::vector<u8>* bytes : {&badPos, &badState, &badTag}) {
        Stop();
        // A different range from the saved one, so any value leaking from a refused state would
        // show in the pair pulled below.
        PlaySectors(2000, 2001, 0);
        Archive ar{bytes, 0, false, true};
        Serialize(ar);
        EXPECT_FALSE(ar.ok);
        EXPECT_EQ(GetState(), kPlaying);  // the running player is kept
        EXPECT_EQ(Pull(1), (std::vector<Pair>{{2000, 0}}));
    }
}

TEST_F(Music, ResetStartsClean) {
    PlaySectors(1000, 1010, 3);
    Pull(700);
    Reset();
    EXPECT_EQ(GetState(), kStopped);
    EXPECT_FALSE(SectorPlayback());
    EXPECT_EQ(CurrentFAD(), 0u);
    // The expected bytes are all zero apart from the tag and samplePos. The 700 pairs pulled
    // earlier loaded two sectors, so this also proves that Reset wipes the sector buffer.
    std::vector<u8> fresh{'I', 'S', 'U', 'M'};
    fresh.resize(2401, 0);
    // One past the last pair: nothing is left in the buffer, so the next pair needs a sector read.
    u32 samplePos = 588;
    std::memcpy(fresh.data() + 32, &samplePos, 4);
    EXPECT_EQ(Save(), fresh);
    // The callbacks stay installed.
    PlaySectors(1000, 1001, 0);
    EXPECT_EQ(Pull(1), (std::vector<Pair>{{1000, 0}}));
}

}  // namespace
}  // namespace morvane::music
