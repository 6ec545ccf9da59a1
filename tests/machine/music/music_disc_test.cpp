// The CD-audio player on a disc written by mkdisc: every pair it gives must be
// the one mkdisc wrote at that FAD and position.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "machine/music.h"
#include "machine/music/mkdisc_fixture.h"
#include "tools/mkdisc/mkdisc.h"

namespace morvane::music {
namespace {

constexpr u32 kPairs = 588;

class MusicDisc : public testdisc::MkdiscDisc {
  protected:
    // Takes up to `limit` pairs and checks each against the sector order
    // `fadOf(sector index)`, counting pairs from `first`; returns how many came.
    template <typename FadOf>
    u64 PullChecked(u64 limit, FadOf fadOf, u64 first = 0) {
        u64 n = 0;
        for (; n < limit; ++n) {
            i16 l, r;
            if (!Next(l, r)) break;
            i16 wantL, wantR;
            u64 o = first + n;
            mkdisc::AudioPair(fadOf(o / kPairs), u32(o % kPairs), wantL, wantR);
            if (l != wantL || r != wantR) {
                ADD_FAILURE() << "pair " << n << ": " << l << "," << r << " instead of " << wantL << "," << wantR;
                break;
            }
        }
        return n;
    }
};

struct RangeRow {
    u32 length;
    int repeats;
    u64 pairs;
};
void PrintTo(const RangeRow& row, std::ostream* os) {
    *os << row.length << " x" << row.repeats;
}

class MusicDiscRange : public MusicDisc, public ::testing::WithParamInterface<RangeRow> {};

TEST_P(MusicDiscRange, PlaysTheDiscsSamples) {
    const RangeRow& row = GetParam();
    PlaySectors(kTrack2, kTrack2 + row.length, row.repeats);
    u64 got = PullChecked(row.pairs + kPairs, [&](u64 s) { return kTrack2 + u32(s % row.length); });
    EXPECT_EQ(got, row.pairs);
    EXPECT_EQ(GetState(), kPaused);
}

INSTANTIATE_TEST_SUITE_P(Cases, MusicDiscRange,
                         ::testing::Values(RangeRow{10, 0, 5880}, RangeRow{10, 2, 17640}, RangeRow{450, 0, 450 * 588}));

TEST_F(MusicDisc, RepeatFifteenNeverEnds) {
    PlaySectors(kTrack3 + 70, kTrack3 + 75, 15);
    u64 pairs = 30 * 5 * kPairs;
    EXPECT_EQ(PullChecked(pairs, [](u64 s) { return kTrack3 + 70 + u32(s % 5); }), pairs);
    EXPECT_EQ(GetState(), kPlaying);
}

TEST_F(MusicDisc, CurrentFadPauseResumeStop) {
    PlaySectors(kTrack2, kTrack2 + 10, 0);
    EXPECT_EQ(CurrentFAD(), kTrack2);
    auto inOrder = [](u64 s) { return kTrack2 + u32(s); };
    EXPECT_EQ(PullChecked(1, inOrder), 1u);
    EXPECT_EQ(CurrentFAD(), kTrack2);
    EXPECT_EQ(PullChecked(kPairs - 1, inOrder, 1), kPairs - 1);
    EXPECT_EQ(CurrentFAD(), kTrack2 + 1);  // the first sector is done
    EXPECT_EQ(PullChecked(200, inOrder, kPairs), 200u);
    EXPECT_EQ(CurrentFAD(), kTrack2 + 1);

    Pause();
    i16 l = 1, r = 1;
    EXPECT_FALSE(Next(l, r));
    Resume();
    ASSERT_TRUE(Next(l, r));
    i16 wantL, wantR;
    mkdisc::AudioPair(kTrack2 + 1, 200, wantL, wantR);  // the pair after the last one taken
    EXPECT_EQ(l, wantL);
    EXPECT_EQ(r, wantR);

    Stop();
    Resume();
    EXPECT_FALSE(Next(l, r));
    EXPECT_EQ(GetState(), kStopped);
}

TEST_F(MusicDisc, TrackModeAndADataTrack) {
    EXPECT_FALSE(IsAudioTrack(1));
    EXPECT_TRUE(IsAudioTrack(3));
    Play(1, 3, 0);
    EXPECT_EQ(GetState(), kStopped);

    Play(3, 1, 0);  // track 3 alone
    EXPECT_EQ(PullChecked(100 * kPairs, [](u64 s) { return kTrack3 + u32(s); }), 75 * kPairs);
    EXPECT_EQ(GetState(), kPaused);

    // Track 2 then track 3, read as tracks: the sectors follow on the disc.
    Play(2, 3, 0);
    EXPECT_EQ(PullChecked(600 * kPairs, [](u64 s) { return kTrack2 + u32(s); }), (450 + 75) * kPairs);
}

TEST_F(MusicDisc, ReadFailureMidRange) {
    // The range runs past the last audio sector into the lead-out.
    PlaySectors(kLeadOut - 3, kLeadOut + 5, 0);
    ::testing::internal::CaptureStderr();
    u64 got = PullChecked(10 * kPairs, [](u64 s) { return kLeadOut - 3 + u32(s); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, 3 * kPairs);
    EXPECT_EQ(GetState(), kStopped);
    EXPECT_EQ(err, "CDDA: cannot read the audio sector at FAD " + std::to_string(kLeadOut) + "\n");
}

TEST_F(MusicDisc, StateResumesWithTheSameSamples) {
    PlaySectors(kTrack3, kTrack3 + 20, 1);
    PullChecked(3 * kPairs + 17, [](u64 s) { return kTrack3 + u32(s); });
    std::vector<u8> state;
    Archive save{&state, 0, true, true};
    Serialize(save);
    Stop();
    Archive load{&state, 0, false, true};
    Serialize(load);
    ASSERT_TRUE(load.ok);
    i16 l, r, wantL, wantR;
    ASSERT_TRUE(Next(l, r));
    mkdisc::AudioPair(kTrack3 + 3, 17, wantL, wantR);
    EXPECT_EQ(l, wantL);
    EXPECT_EQ(r, wantR);
}

}  // namespace
}  // namespace morvane::music
