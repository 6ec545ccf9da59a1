// The update manifest and the path rule.
#include <gtest/gtest.h>

#include <string>

#include "launcher/update.h"

namespace launcher {
namespace {

// Holds Updater::parse_manifest to its line format and safe_path to its rule for file names. The
// v2 helper builds a valid manifest, and many cases add a line before or after it, so that a
// single fault decides the result. The parser fills the Manifest while it reads, so after a
// refusal the object can hold part of the data and only the return value tells whether to use it.
// The three digests differ from each other, so a value that lands in the wrong field shows up.
const std::string kA(64, 'a');
const std::string kB(64, 'b');
const std::string kC(64, 'c');

// A good format-2 manifest, with `extra` lines added at the end.
std::string v2(const std::string& extra = "") {
    // An archive line holds digest, size and name; a file line holds digest, size, mode (x or -)
    // and path. The path comes last and runs to the end of the line, which is how "data/some
    // file.txt" can contain a space.
    return "recomp-update 2\nversion 0.2.0\narchive " + kA + " 1234 corvessa1-linux.tar.gz\ntop corvessa1\nfile " + kB +
           " 10 x corvessa1-launcher\nfile " + kC + " 20 - data/some file.txt\n" + extra;
}

TEST(UpdateManifest, GoodManifestsRead) {
    Updater::Manifest m;
    ASSERT_TRUE(Updater::parse_manifest(v2(), m));
    EXPECT_EQ(m.version, "0.2.0");
    EXPECT_EQ(m.archive, "corvessa1-linux.tar.gz");
    EXPECT_EQ(m.archive_sha256, kA);
    EXPECT_EQ(m.archive_size, 1234u);
    EXPECT_EQ(m.top, "corvessa1");
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files[0].path, "corvessa1-launcher");
    EXPECT_EQ(m.files[0].sha256, kB);
    EXPECT_EQ(m.files[0].size, 10u);
    EXPECT_TRUE(m.files[0].executable);
    EXPECT_EQ(m.files[1].path, "data/some file.txt");
    EXPECT_FALSE(m.files[1].executable);

    // CR LF line ends read the same.
    std::string crlf;
    // Rebuilds the good manifest with CR LF. A CR left on the line would become the last character
    // of the path and of top, and the comparisons below would fail.
    for (char c : v2()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Updater::Manifest m2;
    ASSERT_TRUE(Updater::parse_manifest(crlf, m2));
    EXPECT_EQ(m2.files[1].path, m.files[1].path);
    EXPECT_EQ(m2.top, m.top);

    // Format 1: the extra number is read and dropped; no archive needed.
    Updater::Manifest m1;
    // The version line may stand before the header, unlike archive and top, which are refused
    // there. The last line needs no line end. Of the numbers 5 and 77, the first is the size.
    ASSERT_TRUE(Updater::parse_manifest("version 1.0\nrecomp-update 1\nfile " + kB + " 5 77 - a/b.txt", m1));
    EXPECT_EQ(m1.version, "1.0");
    ASSERT_EQ(m1.files.size(), 1u);
    EXPECT_EQ(m1.files[0].size, 5u);
    EXPECT_TRUE(m1.archive.empty());

    // The largest 64-bit size is fine.
    Updater::Manifest big;
    // This is 2^64 - 1; the refusal table holds the next number up, which no longer fits.
    ASSERT_TRUE(Updater::parse_manifest(v2("file " + kA + " 18446744073709551615 - big\n"), big));
    EXPECT_EQ(big.files.back().size, 18446744073709551615u);
}

TEST(UpdateManifest, Refusals) {
    // A valid file line, so that the rows built with it are refused for the reason they name and
    // not for having no files.
    const std::string file = "file " + kB + " 10 - x\n";
    struct Case {
        std::string text;
        const char* why;
    };
    // The format digit is checked wherever a header stands, so a second header with 3 fails after
    // a good one. The repeated path collides with the second file that v2 already lists. Signs
    // must be refused explicitly: the C library's unsigned parsers accept -1 and wrap it to 2^64 -
    // 1. The NUL is added as its own string because a literal converted to std::string would end
    // there.
    const Case cases[] = {
        {"version 1\n" + file, "no header"},
        {"recomp-update 1\nversion \n" + file, "empty version"},
        {"recomp-update 1\nversion 1\n", "no file"},
        {"recomp-update 2\nversion 1\ntop t\n" + file, "no archive"},
        {"recomp-update 2\nversion 1\narchive " + kA + " 1 a.tar\n" + file, "no top"},
        {"archive " + kA + " 1 a.tar\n" + v2(), "archive before the header"},
        {"top t\n" + v2(), "top before the header"},
        {v2(" \n"), "a line of one space"},
        {v2("recomp-update 3\n"), "another format digit"},
        {v2("frobnicate 1\n"), "unknown keyword"},
        {v2("file " + std::string(63, 'b') + " 10 - y\n"), "63 digits"},
        {v2("file " + std::string(65, 'b') + " 10 - y\n"), "65 digits"},
        {v2("file " + std::string(63, 'b') + "B 10 - y\n"), "upper-case digit"},
        {v2("file " + kB + " 10 xx y\n"), "two-character mode"},
        {v2("file " + kB + " 10 r y\n"), "another mode"},
        {v2("file " + kB + " 10 -\n"), "no path"},
        {v2("file " + kB + " 10 - data/some file.txt\n"), "the same path twice"},
        {v2("file " + kB + " -1 - y\n"), "negative size"},
        {v2("file " + kB + " +5 - y\n"), "signed size"},
        {v2("file " + kB + " 18446744073709551616 - y\n"), "size of 2^64"},
        {v2("file " + kB + " 1x - y\n"), "size with a letter"},
        {v2("file " + kB + " 10 - a" + std::string(1, '\0') + "b\n"), "NUL in a path"},
        {v2("file " + kB + " 10 - .update/x\n"), "a path in the staging folder"},
        {v2("file " + kB + " 10 - ../x\n"), "a path outside"},
        {"recomp-update 2\nversion 1\narchive " + kA + " 1 new\ntop t\n" + file, "archive named new"},
        {"recomp-update 2\nversion 1\narchive " + kA + " 1 old\ntop t\n" + file, "archive named old"},
        {"recomp-update 2\nversion 1\narchive " + kA + " 1 a/b.tar\ntop t\n" + file, "archive with a folder"},
        {"recomp-update 2\nversion 1\narchive " + kA + " -1 a.tar\ntop t\n" + file, "negative archive size"},
        {"recomp-update 2\nversion 1\narchive " + kA + " 1 a.tar\ntop a/b\n" + file, "top with a folder"},
        {"recomp-update 2\nversion 1\narchive " + kA + " 1 a.tar\ntop ..\n" + file, "top of .."},
    };
    for (const auto& c : cases) {
        Updater::Manifest m;
        EXPECT_FALSE(Updater::parse_manifest(c.text, m)) << c.why;
    }
}

TEST(UpdateManifest, IgnoredLinesAndPartialResults) {
    Updater::Manifest m;
    // The # line mentions a header but counts as a remark, even before the real header. An empty
    // line is skipped with LF or CR LF, while a line of one space is refused in the table above.
    ASSERT_TRUE(Updater::parse_manifest("# recomp-update 9 anything\n\n" + v2("#\n\r\n"), m));
    // A refused manifest keeps the file lines read before the fault.
    ASSERT_FALSE(Updater::parse_manifest(v2("bad\nfile " + kA + " 1 - late\n"), m));
    // m already held two files from the first parse. Still finding two shows that a parse starts
    // from an empty list instead of adding to the old one.
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files[1].path, "data/some file.txt");
    // A later version line or header replaces the earlier one.
    ASSERT_TRUE(Updater::parse_manifest(v2("version 0.3.0\n"), m));
    EXPECT_EQ(m.version, "0.3.0");
}

TEST(UpdateManifest, SafePaths) {
    struct Case {
        std::string path;
        bool safe;
    };
    // Dots matter only as a whole component: "." and ".." are refused, "..." is a normal name. At
    // the top level ".update" is reserved, alone or followed by a slash or a dot, while ".updates"
    // and "x/.update" pass. Backslash and colon are refused since Windows reads them as a
    // separator and a drive mark. Control bytes and 0x7F fail, but bytes above that pass, so UTF-8
    // names work.
    const Case cases[] = {
        {"a/b.txt", true},
        {"lib/x.dll", true},
        {"...", true},
        {".x/y", true},
        {"a b/c d", true},
        {"caf\xC3\xA9", true},
        {"x/.update", true},
        {".updates", true},
        {"", false},
        {"/a", false},
        {"a//b", false},
        {"a/./b", false},
        {"a/../b", false},
        {"..", false},
        {".", false},
        {"a/", false},
        {"a\\b", false},
        {"c:x", false},
        {std::string("a") + '\0', false},
        {"a\nb", false},
        {"a\x1F", false},
        {"a\x7F", false},
        {".update", false},
        {".update/x", false},
        {".update.lock", false},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_path(c.path), c.safe) << c.path;
}

}  // namespace
}  // namespace launcher
