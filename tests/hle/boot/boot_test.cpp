// The machine booted by the native BIOS, headless, through the runtime's
// dispatcher (mode 2, the shipped index), set up in the game program's order:
// from a boot image built in memory and from mkdisc images opened as the
// shell opens them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "guest/clock.h"
#include "guest/ip_jump.h"
#include "guest/start.h"
#include "hle/backup.h"
#include "hle/hle_bios.h"
#include "machine/machine.h"
#include "port/disc_files.h"
#include "runtime/harness.h"
#include "runtime/host_hooks.h"
#include "runtime/recomp.h"
#include "runtime/runtime.h"
#include "tools/mkdisc/mkdisc.h"

namespace morvane::hle {
namespace {

using machine::Machine;
using machine::SH2;
namespace mk = mkdisc;

constexpr u32 kMarker = 0x4D524B31;
constexpr u32 kPollCycles = 4096;

class BootTest : public ::testing::Test {
  protected:
    // The game program's start-up with `image` and the disc's tracks: BIOS,
    // backup file, reset, runtime attached in mode 2.
    void Start(BootImage image, std::vector<machine::DiscTrack> tracks = {}, u32 leadOut = 0) {
        test::HarnessHooks hooks;
        if (!tracks.empty()) {
            hooks.sectors = [this](u32 fad, u8* data) { return fad >= 150 && files.ReadSector(fad - 150, data); };
            hooks.files = [this](const std::string& name, std::vector<u8>& data) { return files.Read(name, data); };
        }
        test::HarnessBoot boot{std::move(tracks), leadOut, std::move(image), backupPath};
        h = std::make_unique<test::Harness>(Options{}, std::move(hooks), std::move(boot));
        m = h->machine.get();
    }
    // A boot image as the shell builds it from a disc.
    bool StartFromDisc(mk::Form form) {
        mk::Disc disc;
        disc.header.code.assign(guest::ip_jump.begin(), guest::ip_jump.end());
        disc.header.loadAddress = 0x06004000;
        disc.root.push_back(mk::Entry::File("0.BIN", std::vector<u8>(guest::start.begin(), guest::start.end())));
        disc.root.push_back(mk::Entry::File("FLD_KNL.BIN", {0xF1, 0xD0, 0x4E, 0x17}));
        mk::Output out;
        std::string error;
        if (!mk::Build(disc, form, "game", out, error) || !mk::Write(out, dir.path(), error)) {
            ADD_FAILURE() << error;
            return false;
        }
        if (!files.Open((dir / out.files[0].name).string())) {
            ADD_FAILURE() << files.error;
            return false;
        }
        std::vector<machine::DiscTrack> tracks;
        for (const auto& t : files.image.tracks) tracks.push_back({u8(t.number), u8(t.audio ? 0 : 4), t.start, t.end});
        BootImage image;
        image.systemArea = files.systemArea;
        if (!files.ReadFirstFile(image.program)) return false;
        files.Read("FLD_KNL.BIN", image.fldKnl);
        image.loadAddress = LoadBe32(&files.systemArea[0xF0]);
        Start(std::move(image), std::move(tracks), files.image.leadOut);
        return true;
    }
    BootImage MemoryImage(std::span<const u8> program) {
        BootImage image;
        image.systemArea.assign(0x1000, 0);
        std::copy(guest::ip_jump.begin(), guest::ip_jump.end(), image.systemArea.begin() + 0xE00);
        image.program.assign(program.begin(), program.end());
        image.loadAddress = 0x06004000;
        return image;
    }
    u32 Word(u32 address) const { return LoadBe32(&m->ramHigh[address & 0xFFFFF]); }
    // Frames until the start-up program's marker appears.
    int FramesToStart(int limit = 700) {
        for (int frame = 1; frame <= limit; ++frame) {
            m->RunFrame();
            if (Word(0x06010000) == kMarker) return frame;
        }
        return -1;
    }

    // The whole boot: start at poll 12,001, one V-blank per frame through the
    // BIOS's interrupt entry, a save written, read back and kept in the file.
    void CheckBoot() {
        const int frames = FramesToStart();
        ASSERT_GT(frames, 0);
        EXPECT_EQ(g.bootPolls, 12001u);
        EXPECT_NEAR(double(frames), 12001.0 * kPollCycles / (263 * 1708), 2.0);
        EXPECT_EQ(m->master.vbr, 0x06000000u);
        EXPECT_EQ(m->master.hook, &Dispatch);  // every ROM PC went through the runtime's dispatcher

        m->RunFrame();
        const u32 base = Word(0x06010004);
        for (u32 i = 1; i <= 10; ++i) {
            m->RunFrame();
            EXPECT_EQ(Word(0x06010004), base + i);
        }
        // The frame as the handler found it: GBR, PR, R7-R4, saved mask, R3-R0, PC, SR.
        const u32 f = 0x06010100;
        EXPECT_EQ(Word(f + 8), 0x17u);
        EXPECT_EQ(Word(f + 12), 0x16u);
        EXPECT_EQ(Word(f + 16), 0x15u);
        EXPECT_EQ(Word(f + 20), 0x14u);
        EXPECT_EQ(Word(f + 24), 0xFFFFFFFEu);
        EXPECT_EQ(Word(f + 28), 0x13u);
        EXPECT_EQ(Word(f + 40), 0x10u);
        EXPECT_GE(Word(f + 44), 0x06004000u);
        EXPECT_LT(Word(f + 44), 0x06004000u + guest::start.size());
        EXPECT_EQ(Word(f + 48) & 0xF0, 0u);
        EXPECT_EQ(Word(0x06000348), 0xFFFFFFFEu);  // restored after each handler

        EXPECT_EQ(Word(0x06010008), 0u);  // write
        EXPECT_EQ(Word(0x0601000C), 0u);  // read
        EXPECT_EQ(Word(0x06010010), 1u);  // equal
        bup::BackupMemory fresh;
        fresh.Open(backupPath, 32768);
        auto save = fresh.Export("MORVANE01");
        ASSERT_TRUE(save);
        EXPECT_EQ(save->comment, "BOOTTEST");
        EXPECT_EQ(save->date, 0x12345u);
        ASSERT_EQ(save->data.size(), 64u);
        EXPECT_TRUE(std::equal(save->data.begin(), save->data.end(), &m->ramHigh[0x10400]));
        EXPECT_EQ(save->data[17], 0x12);
    }

    test::TempDir dir;
    std::string backupPath = (dir / "backup.bin").string();
    port::DiscFiles files;
    std::unique_ptr<test::Harness> h;
    Machine* m = nullptr;
};

TEST_F(BootTest, FromABootImageInMemory) {
    Start(MemoryImage(guest::start));
    CheckBoot();
}

TEST_F(BootTest, FromAnIsoImage) {
    ASSERT_TRUE(StartFromDisc(mk::Form::Iso));
    CheckBoot();
    EXPECT_EQ(Word(0x06002270), 0x00200000u);
    EXPECT_EQ(LoadBe32(&m->ramLow[0]), 0xF1D04E17u);
}

TEST_F(BootTest, FromACueSheetWithItsBin) {
    ASSERT_TRUE(StartFromDisc(mk::Form::Cue));
    CheckBoot();
    EXPECT_EQ(Word(0x06002270), 0x00200000u);
    EXPECT_EQ(LoadBe32(&m->ramLow[0]), 0xF1D04E17u);
}

// A drive stopped after the BIOS's seek never reports ready: the program
// starts at poll 60,001 with the message.
TEST_F(BootTest, DriveThatNeverGetsReady) {
    Start(MemoryImage(guest::start));
    while (g.bootPolls <= 9000) m->RunFrame();
    for (u32 reg : {0x05890018u, 0x0589001Cu, 0x05890020u, 0x05890024u})
        m->BusWrite16(reg, reg == 0x05890018u ? 0x1100 : 0);  // seek to position 0: stop
    testing::internal::CaptureStderr();
    const int frames = FramesToStart(1000);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_GT(frames, 0);
    EXPECT_EQ(g.bootPolls, 60001u);
    EXPECT_NE(err.find("morvane: the CD drive did not get ready (status "), std::string::npos) << err;
}

// Clock change to 352 dots and back: both calls return to the program, and a
// state saved while a change waits for its NMI completes it after loading.
TEST_F(BootTest, ClockChangeReturnsAndSurvivesAStateLoad) {
    Start(MemoryImage(guest::clock));
    for (int i = 0; i < 1000000 && g.clockChangePending == 0; ++i) m->Run();
    ASSERT_EQ(g.clockChangePending, 1);
    ASSERT_EQ(m->master.pc, 0x101Cu);
    std::vector<u8> state;
    Archive save{&state, 0, true, true};
    m->Serialize(save);
    Serialize(save);

    for (int i = 0; i < 5; ++i) m->RunFrame();
    EXPECT_EQ(Word(0x06010020), 2u);
    EXPECT_EQ(g.clockChangePending, 0);
    EXPECT_EQ(m->Vdp2ReadRegister(0), 0u);
    EXPECT_EQ(m->clockHz, machine::kClockHz);

    Archive load{&state, 0, false, true};
    m->Serialize(load);
    Serialize(load);
    ASSERT_TRUE(load.ok);
    StateLoaded();
    EXPECT_EQ(g.clockChangePending, 1);
    EXPECT_EQ(Word(0x06010020), 0u);
    for (int i = 0; i < 5; ++i) m->RunFrame();
    EXPECT_EQ(Word(0x06010020), 2u);
    EXPECT_EQ(g.clockChangePending, 0);
    EXPECT_EQ(m->clockHz, machine::kClockHz);
}

}  // namespace
}  // namespace morvane::hle
