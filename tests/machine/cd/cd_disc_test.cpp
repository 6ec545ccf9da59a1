// The CD block on a disc written by mkdisc (CUE/BIN through port::DiscFiles):
// the table of contents, data sectors through the data port, and CD audio.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "machine/music.h"
#include "machine/music/mkdisc_fixture.h"
#include "tools/mkdisc/mkdisc.h"

namespace morvane::machine {
namespace {

constexpr u32 kCr[4] = {0x90018, 0x9001C, 0x90020, 0x90024};
constexpr u32 kDataPort = 0x18000;
using Words = std::array<u16, 4>;

class CdDisc : public testdisc::MkdiscDisc {
  protected:
    void SetUp() override {
        MkdiscDisc::SetUp();
        m = std::make_unique<Machine>();  // after the hooks: a new machine leaves them in place
        m->tracks = Tracks();
        m->leadOut = files.image.leadOut;
        m->CdReset();
    }
    void TearDown() override {
        m.reset();
        MkdiscDisc::TearDown();
    }
    Words Command(u16 cr1, u16 cr2, u16 cr3, u16 cr4) {
        m->CdWrite(kCr[0], cr1);
        m->CdWrite(kCr[1], cr2);
        m->CdWrite(kCr[2], cr3);
        m->CdWrite(kCr[3], cr4);
        return {m->CdRead(kCr[0]), m->CdRead(kCr[1]), m->CdRead(kCr[2]), m->CdRead(kCr[3])};
    }
    std::unique_ptr<Machine> m;
};

TEST_F(CdDisc, TableOfContents) {
    Command(0x0200, 0, 0, 0);
    std::vector<u16> toc;
    for (int i = 0; i < 204; ++i) toc.push_back(m->CdRead(kDataPort));
    EXPECT_EQ((std::vector<u16>(toc.begin(), toc.begin() + 8)),
              (std::vector<u16>{0x4100, 150, 0x0100, kTrack2, 0x0100, kTrack3, 0xFFFF, 0xFFFF}));
    EXPECT_EQ((std::vector<u16>(toc.begin() + 198, toc.end())),
              (std::vector<u16>{0x4101, 0, 0x0103, 0, 0x0100, kLeadOut}));
}

TEST_F(CdDisc, DataSectorsThroughTheDataPort) {
    constexpr u32 kStart = 250;  // past the volume's structures and files
    Command(0x1080, kStart, 0x0080, 10);
    for (int i = 0; i < 10; ++i) m->CdPeriodic();
    ASSERT_EQ(m->cd.bufferCount, 10u);
    Command(0x6300, 0, 0, 10);
    EXPECT_EQ(m->cd.bufferCount, 0u);
    for (u32 s = 0; s < 10; ++s) {
        for (u32 q = 0; q < 1024; ++q) {
            u16 word = m->CdRead(kDataPort);
            u16 want = u16(mkdisc::DataByte(kStart + s, 2 * q) << 8 | mkdisc::DataByte(kStart + s, 2 * q + 1));
            ASSERT_EQ(word, want) << "sector " << s << " word " << q;
        }
    }
    EXPECT_EQ(m->CdRead(kDataPort), 0xFFFF);
}

TEST_F(CdDisc, AudioTrackPlaysToItsEnd) {
    // Track 3, index 1, to the end of track 3.
    EXPECT_EQ(Command(0x1000, 0x0301, 0x0000, 0x0301)[0], 0x0480);
    EXPECT_EQ(m->cd.playEnd, kLeadOut);
    ASSERT_TRUE(music::SectorPlayback());
    u32 pairs = 0;
    i16 l, r, wantL, wantR;
    while (music::Next(l, r)) {
        mkdisc::AudioPair(kTrack3 + pairs / 588, pairs % 588, wantL, wantR);
        ASSERT_EQ(l, wantL) << pairs;
        ASSERT_EQ(r, wantR) << pairs;
        ++pairs;
    }
    EXPECT_EQ(pairs, 75u * 588);
    m->CdWrite(0x90008, 0);
    m->CdPeriodic();
    EXPECT_EQ(m->cd.status, 1);
    EXPECT_EQ(m->cd.hirq, 0x0410);
}

// Index 0 of track 2 lies in the pregap that the image places before track
// 2's INDEX 01: it is played as audio, not read as data.
TEST_F(CdDisc, PregapOfAnAudioTrackIsAudio) {
    ::testing::internal::CaptureStderr();
    Command(0x1000, 0x0200, 0x0000, 0x0201);
    EXPECT_EQ(m->cd.fad, kTrack2Pregap);
    EXPECT_EQ(m->cd.playEnd, kTrack3);
    EXPECT_TRUE(music::SectorPlayback());
    EXPECT_EQ(m->cd.reading, 0);
    m->CdPeriodic();
    EXPECT_EQ(m->cd.bufferCount, 0u);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace morvane::machine
