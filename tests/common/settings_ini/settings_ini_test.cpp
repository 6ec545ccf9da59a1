/*
 * Runs the INI class against real files in temporary folders. Loading turns the file into a list
 * of lines, get and set work on that list, and save writes it back with LF endings, so comments,
 * blank lines and unknown text survive a round trip. A table covers parsing and where new lines
 * go; separate tests cover missing folders, failed saves, links and access rights. The failure
 * tests demand that the old contents stay whole and, where the write or the replacing fails, that
 * no extra file remains.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "common/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;
using morvane::test::Entries;
using morvane::test::FileSizeLimit;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

enum class Op { Save, Get, Set };

// One file on disk, loaded, then one operation. Get compares the value; Set
// compares the line list; Save compares the bytes written back.
struct Case {
    // A failing row is named by this text through SCOPED_TRACE, since all rows share the same
    // assertions.
    const char* what;
    std::string file;
    Op op;
    std::string section, key, value;  // Get: the expected value
    Lines lines = {};                 // Set: the lines after it
    std::string saved = {};           // Save: the bytes after it
};

// Lines stay as read, and trimming happens only when a key or section is looked up. A new key goes
// after the last line of its section, and blank lines belong to the section above them: in the
// [features] and [menu] row, widescreen=1 lands below the blank, right before [menu]. If a section
// is repeated, an empty block is passed over in favour of one with lines, and only when all its
// blocks are empty does the key follow the last header. Save rows pass {} for the unused line
// list.
const Case kCases[] = {
    {"CRLF in, LF out with a final LF", "[a]\r\nk = v\r\n\r\n; c\r\n", Op::Save, "", "", "", {}, "[a]\nk = v\n\n; c\n"},
    {"last line without LF kept whole", "[a]\nk=v w", Op::Save, "", "", "", {}, "[a]\nk=v w\n"},
    {"last line without LF read", "[a]\nk=v w", Op::Get, "a", "k", "v w"},
    {"empty file saves empty", "", Op::Save, "", "", "", {}, ""},
    {"set into an empty file gives two lines",
     "",
     Op::Set,
     "features",
     "preset",
     "pure",
     {"[features]", "preset=pure"}},
    {"new key after the section's blank line",
     "[features]\npreset=pure\n\n[menu]\n",
     Op::Set,
     "features",
     "widescreen",
     "1",
     {"[features]", "preset=pure", "", "widescreen=1", "[menu]"}},
    {"new section after a blank line",
     "[features]\npreset=pure\n\n[menu]\n",
     Op::Set,
     "video",
     "widescreen",
     "0",
     {"[features]", "preset=pure", "", "[menu]", "", "[video]", "widescreen=0"}},
    {"no extra blank line after an empty last line",
     "[a]\nk=1\n\n",
     Op::Set,
     "b",
     "k",
     "2",
     {"[a]", "k=1", "", "[b]", "k=2"}},
    {"repeated section, empty second block: after the first block's last line",
     "[a]\nx=1\n[b]\ny=2\n[a]\n[c]\n",
     Op::Set,
     "a",
     "z",
     "3",
     {"[a]", "x=1", "z=3", "[b]", "y=2", "[a]", "[c]"}},
    {"repeated section, both blocks empty: after the last header",
     "[a]\n[b]\ny=2\n[a]\n",
     Op::Set,
     "a",
     "z",
     "3",
     {"[a]", "[b]", "y=2", "[a]", "z=3"}},
    {"repeated section read across blocks", "[a]\n[b]\ny=2\n[a]\nz=3\n", Op::Get, "a", "z", "3"},
    {"duplicate keys: the first is read", "[a]\nk=1\nk=2\n", Op::Get, "a", "k", "1"},
    {"duplicate keys: the first is replaced", "[a]\n  k = 1 \nk=2\n", Op::Set, "a", "k", "9", {"[a]", "k=9", "k=2"}},
    {"trimmed at both ends, inner blanks kept", "[a]\n \t k \t=  v  w \t\r\n", Op::Get, "a", "k", "v  w"},
    {"value holds =, ; and #", "[a]\nk = x=1 ;# y\n", Op::Get, "a", "k", "x=1 ;# y"},
    {"set writes the value byte for byte", "[a]\nk=1\n", Op::Set, "a", "k", "  x  ", {"[a]", "k=  x  "}},
    {"comment holding = is not read", "[a]\n;k=1\n  # k=2\n", Op::Get, "a", "k", ""},
    {"comment only moves the insertion point",
     "[a]\n;k=1\n#k=2\n[b]\n",
     Op::Set,
     "a",
     "k",
     "3",
     {"[a]", ";k=1", "#k=2", "k=3", "[b]"}},
    {"sections are case-sensitive", "[Features]\npreset=enhanced\n", Op::Get, "features", "preset", ""},
    {"a differently cased section is another section",
     "[Features]\npreset=enhanced\n",
     Op::Set,
     "features",
     "preset",
     "x",
     {"[Features]", "preset=enhanced", "", "[features]", "preset=x"}},
    {"key above the first header: empty section", "k=top\n[a]\nk=in\n", Op::Get, "", "k", "top"},
    {"key above the first header: its section ends at the header",
     "k=top\n[a]\nk=in\n",
     Op::Set,
     "",
     "j",
     "1",
     {"k=top", "j=1", "[a]", "k=in"}},
    {"byte-order mark kept byte for byte",
     "\xEF\xBB\xBF[a]\r\nk=v\r\n",
     Op::Save,
     "",
     "",
     "",
     {},
     "\xEF\xBB\xBF[a]\nk=v\n"},
    {"byte-order mark does not hide the first section", "\xEF\xBB\xBF[a]\nk=v\n", Op::Get, "a", "k", "v"},
    {"byte-order mark stays when the first line is replaced",
     "\xEF\xBB\xBFk=1\n",
     Op::Set,
     "",
     "k",
     "2",
     {"\xEF\xBB\xBFk=2"}},
    {"] inside a section name", "[a]b]\nk=v\n", Op::Get, "a]b", "k", "v"},
    {"blanks inside the brackets are not part of the name", "[ a ]\nk=v\n", Op::Get, "a", "k", "v"},
    {"a bracketed line with = is a section line", "[k=v]\nk=w\n", Op::Get, "k=v", "k", "w"},
    {"empty brackets name the empty section",
     "k=top\n[]\nk=low\n",
     Op::Set,
     "",
     "j",
     "1",
     {"k=top", "[]", "k=low", "j=1"}},
    {"a key may be empty", "[a]\n=v\n", Op::Get, "a", "", "v"},
};

TEST(Ini, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each row keeps a saved file from reaching the next one.
        TempDir dir;
        const auto file = dir / "settings.ini";
        WriteFile(file, c.file);
        recomp::Ini ini(file);
        // An empty file still loads successfully; false is for a file that is not there.
        EXPECT_TRUE(ini.load());
        switch (c.op) {
            case Op::Get: EXPECT_EQ(ini.get(c.section, c.key), c.value); break;
            case Op::Set:
                ini.set(c.section, c.key, c.value);
                EXPECT_EQ(ini.lines, c.lines);
                break;
            case Op::Save:
                ASSERT_TRUE(ini.save());
                EXPECT_EQ(ReadFile(file), c.saved);
                break;
        }
    }
}

TEST(Ini, MissingFileLoadsEmptyAndSetThenGetReadsBack) {
    TempDir dir;
    recomp::Ini ini(dir / "none.ini");
    // A failed load must also clear old lines, or settings from before would pass for the contents
    // of the missing file.
    ini.lines = {"stale"};
    EXPECT_FALSE(ini.load());
    EXPECT_TRUE(ini.lines.empty());
    EXPECT_EQ(ini.get("features", "preset"), "");
    // The blanks are stored as given and trimmed by get, so the text read back can differ from the
    // text set.
    ini.set("features", "preset", "  custom ");
    EXPECT_EQ(ini.get("features", "preset"), "custom");
}

TEST(Ini, SaveCreatesMissingNestedFolders) {
    TempDir dir;
    const auto file = dir.path() / "one" / "two" / "settings.ini";
    recomp::Ini ini(file);
    ini.lines = {"[a]", "k=v"};
    // Neither one nor two exists yet, so save has to create both before it can write.
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(ReadFile(file), "[a]\nk=v\n");
}

// Root ignores permission bits, so the path goes through a regular file.
TEST(Ini, SaveToUnwritablePathFailsAndChangesNothing) {
    TempDir dir;
    WriteFile(dir / "blocker", "keep\n");
    // The path needs a folder where a regular file stands, so the parent folder can be neither
    // found nor created.
    recomp::Ini ini(dir / "blocker" / "settings.ini");
    ini.lines = {"[a]", "k=v"};
    EXPECT_FALSE(ini.save());
    // The lines in memory survive a failed save, so the caller still holds the settings.
    EXPECT_EQ(ini.lines, (Lines{"[a]", "k=v"}));
    EXPECT_EQ(ReadFile(dir / "blocker"), "keep\n");
}

// A disk that fills up in the middle of the write: the file size limit makes
// the writes fail the way a full disk does, for root too.
TEST(Ini, WriteFailureLeavesTheOldFileWhole) {
    TempDir dir;
    const auto file = dir / "settings.ini";
    const std::string old = "[features]\npreset=enhanced\nrun_ahead=1\n";
    WriteFile(file, old);
    recomp::Ini ini(file);
    ASSERT_TRUE(ini.load());
    // The value alone is 5000 bytes, far over the limit of 16 set below, so the new contents
    // cannot be written in full.
    ini.set("features", "widescreen", std::string(5000, 'x'));

    bool ok;
    {
        // The limit is confined to this block and the result is carried out in `ok`, so the checks
        // run after the limit object is gone.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        ok = ini.save();
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"settings.ini"}));  // no temporary left
    // The header, the two old keys and the new one make four lines: the edit is still in memory
    // though it never reached the disk.
    EXPECT_EQ(ini.lines.size(), 4u);
}

TEST(Ini, ReplacingFailsOverAFolderAndLeavesNoTemporary) {
    TempDir dir;
    // A folder that is not empty occupies the target path. Its parent is writable, so here it is
    // putting the new file in place that fails, and the temporary must be removed afterwards.
    std::filesystem::create_directories(dir / "settings.ini" / "inside");
    recomp::Ini ini(dir / "settings.ini");
    ini.lines = {"[a]"};
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.ini" / "inside"));
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"settings.ini"}));
}

TEST(Ini, SaveKeepsAccessRightsAndFollowsALink) {
    TempDir dir;
    const auto real = dir / "real.ini";
    WriteFile(real, "[a]\n");
    // These rights are narrower than a new file usually gets, so a save that swaps in a fresh file
    // without copying them would show up below.
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    std::filesystem::create_symlink(real, dir / "settings.ini");

    recomp::Ini ini(dir / "settings.ini");
    ASSERT_TRUE(ini.load());
    ini.set("a", "k", "v");
    ASSERT_TRUE(ini.save());
    // Replacing the path as given would turn the link into a regular file and leave the real file
    // with its old contents.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "settings.ini"));
    EXPECT_EQ(ReadFile(real), "[a]\nk=v\n");
    struct stat st {};
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The mask removes the file type bits from the mode and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
