/*
 * Tests how the launcher judges a disc file and how it builds the game's command line. MakeDisc
 * writes small Saturn discs with a chosen product number and version, and check_disc must answer
 * with a status and a message: 0 for the known release, 1 for another release, 2 for a refusal.
 * The tables compare messages word for word, so rewording one in the launcher means changing it
 * here too. The last two tests cover trimmed and arguments, which need no disc.
 */
#include "launcher/description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/temp_dir.h"
#include "tools/mkdisc/mkdisc.h"

namespace {

namespace mk = morvane::mkdisc;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// Writes a small Saturn disc of `form` into `dir`; the path to open.
std::string MakeDisc(const TempDir& dir, mk::Form form, const std::string& product, const std::string& version,
                     const std::string& stem = "game", bool audio = false) {
    mk::Disc disc;
    disc.header.product = product;
    disc.header.version = version;
    // The title never names the expected game, so a disc that passes was recognised by its other
    // fields. It also lets HeaderFields check that a refusal quotes the title from the disc.
    disc.header.title = "SOME OTHER GAME";
    disc.root = {mk::Entry::Generated("A.BIN", 4096)};
    if (audio) disc.tracks.push_back(mk::Track{mk::SectorFormat::Audio, 150, 300});
    mk::Output out;
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns a string.
    EXPECT_TRUE(mk::Build(disc, form, stem, out, error)) << error;
    EXPECT_TRUE(mk::Write(out, dir.path(), error)) << error;
    return (dir / out.files[0].name).string();
}

TEST(CheckDisc, SaturnImagesOfEachForm) {
    struct Case {
        mk::Form form;
        bool audio;
    } cases[] = {{mk::Form::Iso, false}, {mk::Form::Cue, false}, {mk::Form::Cue, true}, {mk::Form::CueSingleBin, true}};
    for (const Case& c : cases) {
        // A new folder for each case, so files of one form can't be picked up by the next.
        TempDir dir;
        // The stem becomes part of the file names, so this also tests names with spaces and
        // brackets.
        const std::string path = MakeDisc(dir, c.form, "T-47215G", "V1.000", "Game (Track 1)", c.audio);
        launcher::FileCheck check = check_disc(path);
        EXPECT_EQ(check.status, 0) << path;
        EXPECT_EQ(check.text, "Ostrelle (Japan), verified.");
    }
}

TEST(CheckDisc, HeaderFields) {
    // The product number must match as a whole: "T-47215G01" starts with the right one and is
    // still refused. A different version is a warning with status 1, and an empty one shows as
    // "()".
    struct Case {
        std::string product, version;
        int status;
        std::string text;
    } cases[] = {
        {"T-47215G", "V1.000", 0, "Ostrelle (Japan), verified."},
        {"T-47215G", "V1.001", 1,
         "Ostrelle, but another release (V1.001) than the known one: parts of it will run slower."},
        {"T-47215G", "", 1, "Ostrelle, but another release () than the known one: parts of it will run slower."},
        {"T-47215G01", "V1.000", 2, "This disc is a different game (SOME OTHER GAME), not Ostrelle."},
        {"MKDISC-01", "V1.000", 2, "This disc is a different game (SOME OTHER GAME), not Ostrelle."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        launcher::FileCheck check = check_disc(MakeDisc(dir, mk::Form::Cue, c.product, c.version));
        EXPECT_EQ(check.status, c.status) << c.product << " " << c.version;
        EXPECT_EQ(check.text, c.text);
    }
}

TEST(CheckDisc, NamesAndKindsOfFiles) {
    TempDir dir;
    const std::string iso = MakeDisc(dir, mk::Form::Iso, "T-47215G", "V1.000");
    std::filesystem::copy_file(iso, dir / "UPPER.ISO");
    std::filesystem::copy_file(iso, dir / "Mixed.Iso");
    // This copy and the next hold a good image, so their refusal comes from the name alone. The
    // first ends in .bak, and a name that is nothing but ".cue" has no extension by the rules of
    // std::filesystem.
    std::filesystem::copy_file(iso, dir / "disc.cue.bak");
    std::filesystem::copy_file(iso, dir / ".cue");
    // Empty files will do for these three, since the expected message depends on the extension and
    // not on the content.
    WriteFile(dir / "x.chd", "");
    WriteFile(dir / "x.ccd", "");
    WriteFile(dir / "x.mds", "");
    // Just the 16 bytes of the Saturn marker: the start is right, but the fields after it are
    // absent, so it must not pass.
    WriteFile(dir / "short.iso", "SEGA SEGASATURN ");
    // On Linux a folder can be opened for reading and fails only when read, so it is tested apart
    // from the missing file. Both must give the same message.
    std::filesystem::create_directory(dir / "folder.iso");
    const std::string kNotImage = "This isn't a disc image. Choose the .cue file (or an .iso).";
    const std::string kLater =
        "This kind of disc image can't be read yet. Use a .cue file with its .bin files, or an .iso.";
    struct Case {
        std::string name;
        int status;
        std::string text;
    } cases[] = {
        {"UPPER.ISO", 0, "Ostrelle (Japan), verified."},
        {"Mixed.Iso", 0, "Ostrelle (Japan), verified."},
        {"disc.cue.bak", 2, kNotImage},
        {".cue", 2, kNotImage},
        {"x.chd", 2, kLater},
        {"x.ccd", 2, kLater},
        {"x.mds", 2, kLater},
        {"short.iso", 2, "This isn't a Sega Saturn disc."},
        {"folder.iso", 2, "The file can't be opened."},
        {"missing.iso", 2, "The file can't be opened."},
    };
    for (const Case& c : cases) {
        launcher::FileCheck check = check_disc((dir / c.name).string());
        EXPECT_EQ(check.status, c.status) << c.name;
        EXPECT_EQ(check.text, c.text) << c.name;
    }
}

// An image of plain sectors has the header at byte 0. Raw sectors of 2352 bytes put 16 bytes of
// sync and address before the data, so there it starts at byte 16.
TEST(CheckDisc, HeaderAtByteZeroOrSixteen) {
    TempDir dir;
    std::string head(256, ' ');
    head.replace(0, 16, "SEGA SEGASATURN ");
    // Each replacement must be exactly as long as its field. The product number takes ten bytes
    // from 0x20, padded with blanks, and ends where the version starts at 0x2A.
    head.replace(0x20, 10, "T-47215G  ");
    head.replace(0x2A, 6, "V1.000");
    WriteFile(dir / "zero.iso", head);  // shorter than 272 bytes, still read at 0
    // A header at 16 needs 16 + 256 = 272 bytes. This file is one short and must be refused,
    // although the marker, product and version are all in it.
    WriteFile(dir / "sixteen.iso", std::string(16, '\0') + head.substr(0, 255));  // 271 bytes
    WriteFile(dir / "sixteen_full.iso", std::string(16, '\0') + head);
    EXPECT_EQ(check_disc((dir / "zero.iso").string()).status, 0);
    EXPECT_EQ(check_disc((dir / "sixteen.iso").string()).text, "This isn't a Sega Saturn disc.");
    EXPECT_EQ(check_disc((dir / "sixteen_full.iso").string()).status, 0);
}

TEST(CheckDisc, CueSheetsAsTheGameReadsThem) {
    TempDir dir;
    const std::string cue = MakeDisc(dir, mk::Form::CueSingleBin, "T-47215G", "V1.000", "img");
    const std::string kTracks = "The .cue file's tracks (.bin files) aren't next to it.";
    // Opening a FIFO that has no writer blocks, so a check that opened it like a plain file would
    // hang here. It has to count as a missing track.
    mkfifo((dir / "fifo.bin").c_str(), 0644);
    // The first sheet has the word FILE inside a title, which must not be taken for a file line. A
    // lower-case "file" isn't recognised, so that sheet has no tracks, while a name without quotes
    // is accepted.
    struct Case {
        std::string sheet;
        int status;
        std::string text;
    } cases[] = {
        {"TITLE \"FILE trap.bin\"\nFILE \"img.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", 0,
         "Ostrelle (Japan), verified."},
        {"file \"img.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", 2, kTracks},
        {"FILE img.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", 0, "Ostrelle (Japan), verified."},
        {"FILE \"none.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", 2, kTracks},
        {"FILE \"fifo.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", 2, kTracks},
        {"REM nothing\n", 2, kTracks},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same sheet. It lies beside img.bin because the names in a sheet
        // are looked up in the sheet's own folder.
        WriteFile(dir / "t.cue", c.sheet);
        launcher::FileCheck check = check_disc((dir / "t.cue").string());
        EXPECT_EQ(check.status, c.status) << c.sheet;
        EXPECT_EQ(check.text, c.text) << c.sheet;
    }
    EXPECT_EQ(check_disc(cue).status, 0);
}

TEST(Trimmed, DropsTrailingBlanksAndNulsOnly) {
    EXPECT_EQ(trimmed("T-47215G  ", 10), "T-47215G");
    // The six bytes are A, NUL, B, blank, NUL, blank. The last three go, and the NUL between A and
    // B stays, so the expected string needs its length of 3 given.
    EXPECT_EQ(trimmed("A\0B \0 ", 6), std::string("A\0B", 3));
    EXPECT_EQ(trimmed("      ", 6), "");
}

TEST(Arguments, DisplaySwitchesAndRelativeDiscs) {
    // `on` holds the keys switched on, `tail` the arguments expected after the six fixed ones.
    // Without high_resolution the software video mode is asked for, and widescreen alone adds no
    // --widescreen.
    struct Case {
        std::vector<std::string> on;
        std::vector<std::string> tail;
    } cases[] = {
        {{"high_resolution"}, {}},
        {{"high_resolution", "widescreen"}, {"--widescreen"}},
        {{"widescreen"}, {"--video", "software"}},
        {{"fullscreen"}, {"--fullscreen", "--video", "software"}},
    };
    for (const Case& c : cases) {
        launcher::Launch launch;
        launch.file = "/discs/game.cue";
        launch.folder = "/home/p";
        // Captures the case by reference, which is fine as long as the launch is used within this
        // turn of the loop.
        launch.is_on = [&](const std::string& key) { return std::find(c.on.begin(), c.on.end(), key) != c.on.end(); };
        std::vector<std::string> expected = {
            "--disc", "/discs/game.cue", "--backup", "/home/p/saves/backup.bin", "--settings", "/home/p/settings.ini"};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        // Compares whole lists, so the order of the arguments counts as well.
        EXPECT_EQ(arguments(launch), expected);
    }
    launcher::Launch relative;
    relative.file = "discs/game.cue";
    relative.folder = "/home/p";
    // Element 1 is the value after --disc. A relative disc path is taken from the player folder,
    // not from the current one.
    EXPECT_EQ(arguments(relative)[1], "/home/p/discs/game.cue");
}

}  // namespace
