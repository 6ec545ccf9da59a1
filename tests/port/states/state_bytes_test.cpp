// Save states in one process: the state bytes, refused states that leave the
// game exactly as it was, slot files written whole, the reset point, the
// menu's actions, run-ahead's conditions, and the GPU side through a fake.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/file_write.h"
#include "common/game.h"
#include "machine/machine.h"
#include "port/hud.h"
#include "port/png/png_read.h"
#include "port/port.h"
#include "port/subprocess.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadText;
using morvane::test::Scratch;
using Bytes = std::vector<uint8_t>;

const std::string kDemo = DEMO_CUE;
const std::string kSelfmod = SELFMOD_CUE;

// Where a four-character tag's stored bytes (last character first) lie, from `from` on.
size_t Find(const Bytes& b, const char* tag, size_t from = 0) {
    // The tag is reversed here, so callers write "VIDE" while the bytes searched for are E, D, I,
    // V.
    const char stored[4] = {tag[3], tag[2], tag[1], tag[0]};
    // Adding 4 to the index, instead of subtracting it from the size, keeps the bound right for
    // buffers shorter than a tag, where the subtraction would wrap round. The first match wins,
    // even inside plain data, so callers start the search past the memories whose contents could
    // look like a tag.
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], stored, 4) == 0) return i;
    return std::string::npos;
}

// Reads four bytes, lowest first, whatever the host's own order: 08 00 00 00 gives 8. There is no
// bounds check, so the caller must know that at + 3 lies inside the buffer.
uint32_t Le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Each test gets its own scratch folder and drives one port at a time through it. The folder is
// declared before the port, so it is destroyed after it, and a port that is still alive never
// loses its files. A test may call Start more than once, provided it shuts the running port down
// first.
class States : public ::testing::Test {
  protected:
    Scratch s;
    std::unique_ptr<port::Port> p;

    void Start(const std::string& disc, const std::string& features = "") {
        // The caller's TMPDIR is recorded on the first Start alone. A second Start in the same
        // test would otherwise take the scratch folder for the original value, and TearDown would
        // restore a path that is about to be deleted.
        if (!tmpdirSet) {
            const char* old = std::getenv("TMPDIR");
            oldTmpdir = old ? std::optional<std::string>(old) : std::nullopt;
            tmpdirSet = true;
        }
        ::setenv("TMPDIR", s.tmp().c_str(), 1);
        morvane::TheGame() = morvane::Game{};  // each run registers its features again
        p = std::make_unique<port::Port>();
        p->options.disc = disc;
        p->options.headless = true;
        p->options.features = features;
        // Slot files are placed beside the backup file, so this path also decides where the tests
        // look for them: slot 2 becomes saves/state2.bin.
        p->options.backup = (s.work() / "saves" / "backup.bin").string();
        ASSERT_TRUE(p->Init());
    }
    void TearDown() override {
        // The pointer is null when a test has already dropped its port, as the self-rewriting
        // program's test does. The shutdown comes before TMPDIR is restored, so the port ends in
        // the same environment it ran in.
        if (p && p->machine) p->Shutdown();
        if (tmpdirSet) {
            if (oldTmpdir) {
                ::setenv("TMPDIR", oldTmpdir->c_str(), 1);
            } else {
                ::unsetenv("TMPDIR");
            }
        }
    }
    bool tmpdirSet = false;
    std::optional<std::string> oldTmpdir;
    void Frames(int n) {
        for (int i = 0; i < n; ++i) p->RunFrame();
    }
    // Moves the game on by n frames and keeps the hash after each, so two runs can be compared
    // frame by frame and not just at their ends. Take State() or StateHash() before calling this
    // if the present moment matters.
    std::vector<uint64_t> Hashes(int n) {
        std::vector<uint64_t> out;
        for (int i = 0; i < n; ++i) {
            p->RunFrame();
            out.push_back(p->StateHash());
        }
        return out;
    }
    Bytes State() {
        Bytes b;
        p->SaveStateData(b);
        return b;
    }
};

// Pins the byte layout, so a change to the format shows up here. The header is a 4-byte tag, a
// 4-byte version and an id field that runs from byte 8 to byte 39, padded with zeros; the first
// section tag follows at 40.
TEST_F(States, BytesHoldTheHeaderAndTheSectionsInOrder) {
    Start(kDemo);
    Frames(30);
    const Bytes b = State();
    ASSERT_GT(b.size(), 40u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "TSVM");
    EXPECT_EQ(Le32(b, 4), 8u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 17), "corvessa1");
    for (size_t i = 17; i < 40; ++i) EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(Find(b, "MACH"), 40u);
    // The search starts beyond the length of high work RAM, so game data in that memory cannot be
    // mistaken for the tag.
    const size_t video = Find(b, "VIDE", 40 + 4 + p->machine->ramHigh.size());
    const size_t machineEnd = Find(b, "ENDM", video);
    const size_t bios = Find(b, "BIOS", machineEnd);
    const size_t music = Find(b, "MUSI", bios);
    ASSERT_NE(music, std::string::npos);
    // Distances run from tag to tag and include the 4 bytes of the first tag: the video section
    // holds 2005 bytes of data, the end tag none, and the BIOS section 17.
    EXPECT_EQ(machineEnd, video + 2009);
    EXPECT_EQ(bios, machineEnd + 4);
    EXPECT_EQ(music, bios + 21);
    // The audio hash, then the end tag, last.
    uint64_t hash = 0;
    // The last 12 bytes are the 8-byte hash and the 4-byte end tag, so the hash starts at size -
    // 12.
    std::memcpy(&hash, &b[b.size() - 12], 8);
    EXPECT_EQ(hash, p->audioHash);
    EXPECT_EQ(std::string(b.end() - 4, b.end()), "SDNE");

    // Loading the bytes and saving again gives the same bytes.
    std::string message;
    ASSERT_TRUE(p->LoadStateData(b, message)) << message;
    EXPECT_EQ(State(), b);
}

// One corrupted state: how it is made from a good one, and the machine's
// section layout it can use.
struct Layout {
    // Offsets into the good state's bytes: the first byte after the stored memories, then the
    // position of each tag. They hold for a corrupted copy only as long as nothing before them is
    // inserted or removed.
    size_t memoriesEnd, video, machineEnd, bios, music;
};

struct Corruption {
    const char* name;
    // Edits a fresh copy of the good bytes in place; cases with fixed positions ignore the layout.
    std::function<void(Bytes&, const Layout&)> make;
};

// Two different moments are needed. The corrupted bytes come from frame 130 and the running game
// stands at frame 142, so a load that applied even part of a bad state before refusing it would
// change the hash, the bytes or the frames that follow. With a single moment such a partial load
// could go unnoticed.
TEST_F(States, CorruptedStatesAreRefusedAndTheGameRunsOnAsIfNeverTried) {
    Start(kDemo);
    Frames(130);                 // past the start-up: the program at work
    const Bytes good = State();  // the state the corrupted ones are made from
    Frames(12);                  // the game moves on: the state a refusal must keep
    const Bytes now = State();
    // The frames of a run that never tried a load.
    const std::vector<uint64_t> untried = Hashes(4);

    // Starts after the 40-byte header and the 4-byte machine tag. Each of the eight memories then
    // adds its contents and the 8 bytes in front of them, so the sum is the first byte past all
    // the memories and a starting point for tag searches that RAM contents cannot disturb.
    size_t memoriesEnd = 40 + 4;
    for (const std::vector<uint8_t>* m :
         {&p->machine->ramHigh, &p->machine->ramLow, &p->machine->soundRam, &p->machine->vdp1Ram,
          &p->machine->framebuffer[0], &p->machine->framebuffer[1], &p->machine->vdp2Ram, &p->machine->colorRam})
        memoriesEnd += 8 + m->size();
    Layout l{memoriesEnd, 0, 0, 0, 0};
    l.video = Find(good, "VIDE", memoriesEnd);
    l.machineEnd = Find(good, "ENDM", l.video);
    l.bios = Find(good, "BIOS", l.machineEnd);
    l.music = Find(good, "MUSI", l.bios);
    ASSERT_NE(l.music, std::string::npos);
    const size_t sh2 = Find(good, "SH2!", memoriesEnd);
    const size_t m68k = Find(good, "M68K", sh2);
    const size_t chip = Find(good, "SCSP", m68k);
    ASSERT_NE(chip, std::string::npos);

    auto cut = [](size_t at) { return [at](Bytes& b, const Layout&) { b.resize(at); }; };
    // Takes a pointer to a member of Layout, so that one helper can cut relative to any section.
    // The offset is looked up when the case runs: video with plus 1000 keeps the first 1000 bytes
    // of that section, its tag included.
    auto cutAt = [](size_t Layout::*field, size_t plus) {
        return [field, plus](Bytes& b, const Layout& l) { b.resize(l.*field + plus); };
    };
    auto poke = [](size_t Layout::*field, size_t plus, uint8_t value) {
        return [field, plus, value](Bytes& b, const Layout& l) { b[l.*field + plus] = value; };
    };
    // Tags are stored last character first, so the byte at offset 3 of a tag is its first letter;
    // that is why the machine tag at 40 is spoilt at 43. Offsets counted from a section include
    // its 4 tag bytes, so 4 is the first data byte. For the width, 0x41 is the low byte of 0x141,
    // which is 321. Byte 44 begins the 8 bytes in front of high work RAM. The cuts fall both on
    // section borders and inside sections, because a reader can run out of bytes at either.
    const std::vector<Corruption> cases = {
        {"not TSVM", [](Bytes& b, const Layout&) { b[0] = 'X'; }},
        {"version 7", [](Bytes& b, const Layout&) { b[4] = 7; }},
        {"id corvessa2", [](Bytes& b, const Layout&) { b[16] = '2'; }},
        {"id without its NUL", [](Bytes& b, const Layout&) { std::memset(&b[17], 'x', 23); }},
        {"39 bytes", cut(39)},
        {"empty", cut(0)},
        {"the header alone", cut(40)},
        {"cut in the machine tag", cut(42)},
        {"cut in high work RAM", cut(40 + 4 + 8 + 0x80000)},
        {"cut before the first processor", cut(sh2)},
        {"cut before the 68000", cut(m68k)},
        {"cut before the sound chip", cut(chip)},
        {"cut before the video section", cutAt(&Layout::video, 0)},
        {"cut in the video section", cutAt(&Layout::video, 1000)},
        {"cut before the machine's end tag", cutAt(&Layout::machineEnd, 0)},
        {"cut before the BIOS section", cutAt(&Layout::bios, 0)},
        {"cut in the BIOS section", cutAt(&Layout::bios, 9)},
        {"cut before the CD-audio section", cutAt(&Layout::music, 0)},
        {"cut in the CD-audio section", cutAt(&Layout::music, 100)},
        {"cut before the audio hash", [](Bytes& b, const Layout&) { b.resize(b.size() - 12); }},
        {"cut in the audio hash", [](Bytes& b, const Layout&) { b.resize(b.size() - 7); }},
        {"cut before the end tag", [](Bytes& b, const Layout&) { b.resize(b.size() - 4); }},
        {"cut in the end tag", [](Bytes& b, const Layout&) { b.resize(b.size() - 1); }},
        {"wrong MACH tag", [](Bytes& b, const Layout&) { b[43] = 'm'; }},
        {"wrong VIDE tag", poke(&Layout::video, 3, 'v')},
        {"wrong ENDM tag", poke(&Layout::machineEnd, 3, 'e')},
        {"wrong BIOS tag", poke(&Layout::bios, 3, 'b')},
        {"wrong MUSI tag", poke(&Layout::music, 3, 'm')},
        {"wrong ENDS tag", [](Bytes& b, const Layout&) { b[b.size() - 1] = 'e'; }},
        {"BIOS clock-change flag 2", poke(&Layout::bios, 4, 2)},
        {"BIOS clock mode 2", poke(&Layout::bios, 5, 2)},
        {"BIOS odd return address", poke(&Layout::bios, 9, 0x01)},
        {"BIOS SR with undefined bits", poke(&Layout::bios, 15, 0x80)},
        {"CD-audio player in no state", poke(&Layout::music, 4, 9)},
        {"CD-audio position past the sector", poke(&Layout::music, 4 + 4 * 7 + 2, 0x7F)},
        {"video width 321", poke(&Layout::video, 1908, 0x41)},
        {"high work RAM of another size", [](Bytes& b, const Layout&) { b[44] = 1; }},
    };
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        // Undoes the four frames the previous case ran, so every case starts from the same moment
        // and can be held against the same untried hashes.
        ASSERT_TRUE(p->LoadStateData(now, message)) << message;  // back to the kept state
        const uint64_t hashNow = p->StateHash();
        // A copy of the good bytes is needed each time, since the layout's offsets were measured
        // on them.
        Bytes bad = good;
        c.make(bad, l);
        EXPECT_FALSE(p->LoadStateData(bad, message));
        EXPECT_EQ(message, port::kOtherVersion);
        EXPECT_EQ(p->StateHash(), hashNow);
        EXPECT_TRUE(State() == now);
        // This check moves the game on, so it comes after the two that look at the present moment.
        // It would also catch damage that neither the hash nor the saved bytes show at once but
        // that alters later frames.
        EXPECT_EQ(Hashes(4), untried);
    }

    // Accepted: the bytes themselves, bytes after the end tag, anything after
    // the id's NUL.
    const std::vector<Corruption> accepted = {
        {"as saved", [](Bytes&, const Layout&) {}},
        {"bytes after the end tag",
         [](Bytes& b, const Layout&) {
             b.insert(b.end(), {'j', 'u', 'n', 'k'});
         }},
        {"text after the id's NUL", [](Bytes& b, const Layout&) { b[30] = 'z'; }},
    };
    for (const Corruption& c : accepted) {
        SCOPED_TRACE(c.name);
        std::string message;
        Bytes b = good;
        c.make(b, l);
        EXPECT_TRUE(p->LoadStateData(b, message)) << message;
        Bytes again = State();
        // The comparison is with the good bytes and not with the edited copy: junk after the end
        // tag must not reappear in a new save. Giving both end positions makes a difference in
        // length fail too.
        EXPECT_TRUE(std::equal(again.begin() + 40, again.end(), good.begin() + 40, good.end()));
    }
}

TEST_F(States, SlotFilesAndTheirMessages) {
    Start(kDemo);
    // Changed after the port has started, which shows that the slot path follows the option's
    // present value. The folder does not exist yet, so the first load below also covers a missing
    // folder.
    p->options.backup = (s.work() / "dir" / "b.bin").string();
    EXPECT_EQ(p->StatePath(3), (s.work() / "dir" / "state3.bin").string());
    Frames(20);
    std::string message;
    EXPECT_FALSE(p->LoadState((s.work() / "dir" / "state4.bin").string(), message));
    EXPECT_EQ(message, port::kNoState);

    // A folder where the file should be: nothing to read.
    fs::create_directories(s.work() / "dir" / "state5.bin");
    EXPECT_FALSE(p->LoadState((s.work() / "dir" / "state5.bin").string(), message));
    EXPECT_EQ(message, port::kNoState);

    // An empty file exists, so it is reported as a state of another version and not as a missing
    // one.
    std::ofstream(s.work() / "dir" / "state6.bin").close();
    EXPECT_FALSE(p->LoadState((s.work() / "dir" / "state6.bin").string(), message));
    EXPECT_EQ(message, port::kOtherVersion);

    // A 65 MiB file is refused by its size (a sparse file: nothing to read).
    const fs::path big = s.work() / "dir" / "state7.bin";
    std::ofstream(big).close();
    fs::resize_file(big, 65u << 20);
    const uint64_t before = p->StateHash();
    EXPECT_FALSE(p->LoadState(big.string(), message));
    EXPECT_EQ(message, port::kOtherVersion);
    EXPECT_EQ(p->StateHash(), before);
    // Filled beforehand so the check below can tell that a refused read empties the buffer instead
    // of leaving old contents in it.
    std::vector<uint8_t> data{1, 2, 3};
    bool tooLarge = false;
    EXPECT_FALSE(port::ReadFile(big.string(), data, port::kStateFileLimit, &tooLarge));
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(data.empty());

    ASSERT_TRUE(p->SaveState(p->StatePath(3), message)) << message;
    const Bytes saved = State();
    // Saving runs no frames, so the state taken just after it must match the file byte for byte.
    EXPECT_EQ(ReadText(p->StatePath(3)), std::string(saved.begin(), saved.end()));
    // These frames move the game past the save; the load then has to bring it back for the same
    // three hashes to come up again.
    const std::vector<uint64_t> after = Hashes(3);
    ASSERT_TRUE(p->LoadState(p->StatePath(3), message)) << message;
    EXPECT_EQ(Hashes(3), after);
}

// The shared writer's seam: stop between the complete temporary file and the rename.
int g_stops = 0;
uintmax_t g_temporarySize = 0;
// Returning false makes the writer give up before the rename. The size is noted here because the
// temporary file is gone once the save has failed. The error code form of file_size does not
// throw; on failure it gives the largest value, which cannot match a real state's size.
bool StopBeforeRename(const fs::path& temporary, const fs::path&) {
    ++g_stops;
    std::error_code ec;
    g_temporarySize = fs::file_size(temporary, ec);
    return false;
}

TEST_F(States, AFailedSaveKeepsTheOldSlotFileAndLeavesNoTemporary) {
    Start(kDemo);
    Frames(10);
    std::string message;
    const fs::path slot = s.work() / "saves" / "state1.bin";
    ASSERT_TRUE(p->SaveState(slot.string(), message));
    const std::string old = ReadText(slot);
    // Ten more frames make the new state differ from the one on disk, so a slot that was
    // overwritten by the failing save would be noticed.
    Frames(10);

    struct Case {
        const char* name;
        fs::path path;
        bool seam;
    };
    // The inner folder makes the target a directory with contents, which a file cannot replace by
    // renaming. It is looked for again at the end to show that the failed save removed nothing.
    fs::create_directories(s.work() / "saves" / "state2.bin" / "inside");
    const Case cases[] = {
        {"stopped between write and rename", slot, true},
        {"a folder in the target's place", s.work() / "saves" / "state2.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole listing before and after finds a leftover temporary file whatever
        // its name.
        const auto before = Scratch::List(s.work() / "saves");
        g_stops = 0;
        recomp::SetBeforeRenameForTest(c.seam ? StopBeforeRename : nullptr);
        message.clear();
        EXPECT_FALSE(p->SaveState(c.path.string(), message));
        // The hook stays set across ports, so it is cleared before anything can fail; otherwise
        // later saves would stop in the same place.
        recomp::SetBeforeRenameForTest(nullptr);
        EXPECT_EQ(message, port::kNotWritten);
        EXPECT_EQ(g_stops, c.seam ? 1 : 0);
        if (c.seam) {
            EXPECT_EQ(g_temporarySize, State().size());  // stopped with the bytes all written
        }
        EXPECT_EQ(Scratch::List(s.work() / "saves"), before);
        EXPECT_EQ(ReadText(slot), old);
    }
    EXPECT_TRUE(fs::is_directory(s.work() / "saves" / "state2.bin" / "inside"));
}

TEST_F(States, ResetPointAndTheMenusActions) {
    Start(kDemo);
    Frames(5);
    std::string message;
    EXPECT_FALSE(p->GoToResetPoint(message));
    EXPECT_EQ(message, port::kNoResetPoint);

    using Action = port::Menu::Action;
    struct Case {
        const char* name;
        Action action;
        int slot;
        bool open;
        std::string message;
        bool quit;
    };
    // The rows build on each other and their order matters. Going to the reset point and loading
    // slot 2 must fail before the rows that create them, and succeed after. A failure keeps the
    // menu open with its message, while a success closes it. Quit stands last because the flag is
    // not cleared between rows.
    const Case cases[] = {
        {"go to reset point first", Action::GoToResetPoint, 1, true, port::kNoResetPoint, false},
        {"load an empty slot", Action::LoadState, 2, true, port::kNoState, false},
        {"save slot 2", Action::SaveState, 2, false, "", false},
        {"load slot 2", Action::LoadState, 2, false, "", false},
        {"set reset point", Action::SetResetPoint, 1, false, "", false},
        {"go to reset point", Action::GoToResetPoint, 1, false, "", false},
        {"nothing", Action::None, 1, true, "", false},
        {"quit", Action::Quit, 1, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->menu.Open(true);
        p->menu.menu.slot = c.slot;
        p->menu.menu.message.clear();
        p->MenuAct(c.action);
        EXPECT_EQ(p->menu.menu.open, c.open);
        EXPECT_EQ(p->menu.menu.message, c.message);
        EXPECT_EQ(p->quit, c.quit);
    }
    EXPECT_TRUE(fs::exists(s.work() / "saves" / "state2.bin"));

    // Back to the reset point: the frames after it again.
    ASSERT_TRUE(p->SetResetPoint(message));
    const std::vector<uint64_t> first = Hashes(6);
    ASSERT_TRUE(p->GoToResetPoint(message)) << message;
    EXPECT_EQ(Hashes(6), first);
}

TEST_F(States, RunAheadRunsOnlyAtFullSpeedAndNotPaused) {
    Start(kDemo, "run_ahead=2");
    Frames(3);
    struct Case {
        const char* name;
        int speed;
        bool paused;
        uint64_t pictures;  // per frame
    };
    // With run-ahead 2 a frame makes its own picture and two hidden ones, so four frames add 12
    // pictures; where run-ahead is off they add 4. The frame counter moves by 4 in every row,
    // since hidden frames must not count.
    const Case cases[] = {
        {"100%", 100, false, 3},
        {"50%", 50, false, 1},
        {"25%", 25, false, 1},
        {"paused", 100, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->menu.SetSpeed(c.speed);
        p->paused = c.paused;
        const uint64_t before = p->pictureCount;
        const uint64_t frame = p->frame;
        Frames(4);
        EXPECT_EQ(p->pictureCount - before, 4 * c.pictures);
        EXPECT_EQ(p->frame, frame + 4);
    }
}

// The picture shown after a frame with run-ahead 2 is that of two frames on.
TEST_F(States, RunAheadShowsThePictureTwoFramesOn) {
    std::vector<std::vector<uint32_t>> plain;
    Start(kDemo);
    p->options.autoSeed = 7;  // the sprite moves
    Frames(128);
    for (int i = 0; i < 4; ++i) {
        Frames(1);
        // Entry i is the picture after frame 129 + i of the run without run-ahead.
        plain.push_back(p->picture);
    }
    p->Shutdown();
    Start(kDemo, "run_ahead=2");
    // Both runs need the same seed, or their pictures could not be compared frame by frame.
    p->options.autoSeed = 7;
    Frames(129);
    // After frame 129 the picture shown is that of frame 131, which is entry 2. The next check
    // makes sure that the picture changed between frames 129 and 131; without it a still image
    // would pass.
    EXPECT_TRUE(p->picture == plain[2]);
    EXPECT_FALSE(plain[0] == plain[2]);
    Frames(1);
    EXPECT_TRUE(p->picture == plain[3]);
}

// Without input the self-rewriting program's sum follows its rewrites: the
// runtime sees every rewrite, and run-ahead's restores too.
uint64_t ExpectedSum(uint32_t frames) {
    uint64_t sum = 0;
    // The value added grows by one every seven frames. For 9 frames, the first seven add 0 and the
    // last two add 1 each, giving 2. The mask first matters at n = 897, where 896 / 7 is 128 and
    // wraps to 0.
    for (uint32_t n = 1; n <= frames; ++n) sum += ((n - 1) / 7) & 0x7F;
    return sum;
}

TEST_F(States, TheSelfRewritingProgramSeesEveryRewrite) {
    for (const char* features : {"", "run_ahead=2"}) {
        SCOPED_TRACE(features);
        Start(kSelfmod, features);
        Frames(170);
        const uint8_t* ram = p->machine->ramHigh.data();
        // The console's processors store words highest byte first, so the bytes are put together
        // in that order whatever the host uses.
        auto be32 = [ram](uint32_t at) {
            return uint32_t(ram[at]) << 24 | uint32_t(ram[at + 1]) << 16 | uint32_t(ram[at + 2]) << 8 | ram[at + 3];
        };
        const uint32_t count = be32(0xF0000);
        // More than 40 counted frames means at least five rewrites have happened, so the two
        // checks below cannot pass on a program that never changed itself. For a count of 41, they
        // expect 5 rewrites and a sum of 70 + 30 = 100. A rewrite that went unseen would keep
        // adding the old value and leave the sum too low.
        EXPECT_GT(count, 40u);
        EXPECT_EQ(be32(0xF000C), count / 7);
        EXPECT_EQ(be32(0xF0004), ExpectedSum(count));
        p->Shutdown();
        p.reset();
    }
}

// The GPU side of the shell through a fake: what it was given and what it hands back.
struct FakeGpu : port::GpuLink {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> output;
    bool readWorks = true;
    std::vector<uint32_t> layer;
    uint32_t layerWidth = 0, layerHeight = 0;
    int sets = 0, clears = 0, keeps = 0, putBacks = 0;

    bool Read(std::vector<uint32_t>& out) override {
        if (!readWorks) return false;
        out = output;
        return true;
    }
    // Differs from Read in its first pixel when a layer is set, so a test can tell which of the
    // two was used. The output must not be empty in that case.
    bool ReadShown(std::vector<uint32_t>& out) override {
        if (!readWorks) return false;
        out = output;
        if (!layer.empty()) out[0] = 0xFF00FF00;  // a mark of the layer laid over it
        return true;
    }
    uint32_t OutputWidth() const override { return width; }
    uint32_t OutputHeight() const override { return height; }
    void SetHudLayer(const uint32_t* pixels, uint32_t w, uint32_t h) override {
        // Copies the pixels, so they can be inspected after the call. The size is widened before
        // multiplying so that the product is not limited to 32 bits.
        layer.assign(pixels, pixels + size_t(w) * h);
        layerWidth = w;
        layerHeight = h;
        ++sets;
    }
    void ClearHudLayer() override {
        layer.clear();
        ++clears;
    }
    void KeepSprites() override { ++keeps; }
    void PutSpritesBack() override { ++putBacks; }
};

// Run-ahead keeps the GPU's sprite textures around its hidden frames, once a frame.
TEST_F(States, RunAheadKeepsAndPutsBackTheGpuSprites) {
    Start(kDemo, "run_ahead=1");
    FakeGpu gpu;
    p->gpu = &gpu;
    Frames(3);
    EXPECT_EQ(gpu.keeps, 3);
    EXPECT_EQ(gpu.putBacks, 3);
    // Pausing turns run-ahead off, so both counts must stand still from here.
    p->paused = true;
    Frames(2);
    EXPECT_EQ(gpu.keeps, 3);
    EXPECT_EQ(gpu.putBacks, 3);
    // The fake is a local object and dies before TearDown shuts the port down, so the pointer must
    // be dropped first.
    p->gpu = nullptr;
}

TEST(GpuSide, HudLayerSizesAndRedrawsOnlyOnChange) {
    port::Port p;
    FakeGpu gpu;
    p.gpu = &gpu;
    // The note is set through a free function and not on the port, so it outlives this one; the
    // test empties it again at the end.
    port::SetHudNote("note");
    struct Case {
        uint32_t w, h, layerW, layerH;
    };
    // The layer is scaled down to fit 1280 by 720 and is never enlarged. For 3 by 2000 the height
    // becomes 720 and the width 3 * 720 / 2000 = 1.08, so 1. Each row differs in size from the one
    // before, which forces exactly one redraw.
    const Case cases[] = {{1920, 1080, 1280, 720}, {640, 480, 640, 480}, {3, 2000, 1, 720}, {1280, 720, 1280, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        gpu.width = c.w;
        gpu.height = c.h;
        const int sets = gpu.sets;
        p.UpdateHud();
        EXPECT_EQ(gpu.sets, sets + 1);
        EXPECT_EQ(gpu.layerWidth, c.layerW);
        EXPECT_EQ(gpu.layerHeight, c.layerH);
        p.UpdateHud();  // nothing changed
        EXPECT_EQ(gpu.sets, sets + 1);
    }
    // The note is drawn into the layer: some pixels are not transparent.
    EXPECT_TRUE(std::any_of(gpu.layer.begin(), gpu.layer.end(), [](uint32_t px) { return px >> 24 != 0; }));
    port::SetHudNote("");
    p.UpdateHud();
    EXPECT_EQ(gpu.clears, 1);
    EXPECT_TRUE(gpu.layer.empty());
}

TEST(GpuSide, MenuPictureAndScreenshotsReadBackFromTheGpu) {
    Scratch s;
    port::Port p;
    FakeGpu gpu;
    gpu.width = 4;
    gpu.height = 2;
    gpu.output = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF101010, 0xFF202020, 0xFF303030, 0xFF404040, 0xFF505050};
    p.gpu = &gpu;
    // The software picture is 3 by 2 and the GPU's 4 by 2, so the width alone tells which one a
    // result came from.
    p.picture.assign(6, 0xFF0A0B0C);
    p.pictureWidth = 3;
    p.pictureHeight = 2;

    std::vector<uint32_t> out;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(p.MenuPicture(out, w, h));
    EXPECT_EQ(out, gpu.output);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);

    const std::string shot = (s.work() / "gpu.png").string();
    ASSERT_TRUE(p.SaveShot(shot));
    morvane::test::PngPicture png = morvane::test::ReadPng(shot);
    ASSERT_TRUE(png.error.empty()) << png.error;
    EXPECT_EQ(png.width, 4u);
    EXPECT_EQ(png.pixels, gpu.output);

    // The GPU cannot read: no menu picture (the size untouched); the
    // screenshot falls back to the software picture.
    gpu.readWorks = false;
    // An arbitrary starting value, so that a failed call that still wrote to the size would be
    // seen.
    w = h = 77;
    EXPECT_FALSE(p.MenuPicture(out, w, h));
    EXPECT_EQ(w, 77u);
    ASSERT_TRUE(p.SaveShot(shot));
    png = morvane::test::ReadPng(shot);
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.pixels, std::vector<uint32_t>(6, 0xFF0A0B0C));

    // A screenshot that cannot be written says so.
    fs::create_directories(s.work() / "taken.png" / "x");
    EXPECT_FALSE(p.SaveShot((s.work() / "taken.png").string()));
}

// This port has neither a GPU link nor a finished frame. Both calls must fail, and the screenshot
// must not leave an empty file behind.
TEST(GpuSide, SoftwareMenuPictureNeedsAPicture) {
    port::Port p;
    std::vector<uint32_t> out;
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(p.MenuPicture(out, w, h));
    Scratch s;
    EXPECT_FALSE(p.SaveShot((s.work() / "none.png").string()));
    EXPECT_FALSE(fs::exists(s.work() / "none.png"));
}

}  // namespace
