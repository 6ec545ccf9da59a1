// The release list's JSON reader and version precedence.
#include "launcher/update_json.h"

#include <gtest/gtest.h>

#include <string>

#include "launcher/update.h"

namespace launcher {
namespace {

// Checks how the launcher reads a list of releases and decides which version is newer. The first
// tests give text to read_json and look at the Json value it fills; the last one orders version
// strings through Updater::compare_versions and plain_version. The type numbers the tests rely on
// are 0 for null, 1 for a truth value, 2 for a number, 3 for a string, 4 for an array and 5 for an
// object. The nested helper wraps the number 1 in brackets, so a depth of 2 gives [[1]], to find
// the nesting limit.
std::string nested(int depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

TEST(UpdateJson, DocumentsAcceptedOrRefused) {
    struct Case {
        std::string text;
        bool ok;
    };
    // If the outermost value is at depth 0, the deepest one allowed is at 64. In nested(64) the
    // number sits at depth 64 and passes; one more bracket puts it at 65. Empty arrays hold no
    // inner value, so 65 pairs still fit.
    const Case cases[] = {
        {"", false},
        {" \t\r\n", false},
        {"[ \t\r\n]", true},
        {"{ \n }", true},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"[1 2]", false},
        {"[1] x", false},
        {"[1] \n", true},
        {"+1", false},
        {".5", false},
        {"tru", false},
        {"nul", false},
        {"falsey", false},
        {"\"abc", false},
        {"\"\\u00\"", false},
        {"\"\\u00g0\"", false},
        {"\"\\", false},
        {"{\"a\" 1}", false},
        {"{1:2}", false},
        {"[", false},
        {"]", false},
        {nested(64), true},
        {nested(65), false},
        {std::string(64, '[') + std::string(64, ']'), true},
        {std::string(65, '[') + std::string(65, ']'), true},  // an empty container at depth 64
        {std::string(66, '[') + std::string(66, ']'), false},
    };
    for (const auto& c : cases) {
        Json v;
        EXPECT_EQ(read_json(c.text, v), c.ok) << c.text;
    }
}

TEST(UpdateJson, NumbersKeepTheirText) {
    struct Case {
        std::string text, number;
    };
    // The reader doesn't check a number's grammar once it has begun, so 007 and 1e pass and the
    // text is kept as written. The first character is checked: +1 and .5 are refused in the table
    // above.
    const Case cases[] = {{"-", "-"}, {"1-2", "1-2"}, {"1e", "1e"}, {"-0.5E+3", "-0.5E+3"}, {"007", "007"}};
    for (const auto& c : cases) {
        Json v;
        ASSERT_TRUE(read_json(c.text, v)) << c.text;
        EXPECT_EQ(v.type, 2);
        EXPECT_EQ(v.text, c.number);
    }
}

TEST(UpdateJson, StringEscapes) {
    struct Case {
        std::string text, bytes;
    };
    // A surrogate pair joins into one code point: d83d and de00 give 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600, four bytes in UTF-8. A surrogate without its partner is encoded alone in
    // three bytes. An unknown escape such as \q gives the letter itself.
    const Case cases[] = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\uD83Dx")", "\xED\xA0\xBDx"},
        {R"("\ude00")", "\xED\xB8\x80"},
        {R"("\u0041\u07ff\uffff")", "A\xDF\xBF\xEF\xBF\xBF"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\b\f\n\r\t\"\\\/\q")", "\x08\x0C\x0A\x0D\x09\"\\/q"},
        {"\"\x01\xFF\"", "\x01\xFF"},
    };
    for (const auto& c : cases) {
        Json v;
        ASSERT_TRUE(read_json(c.text, v)) << c.text;
        EXPECT_EQ(v.type, 3);
        EXPECT_EQ(v.text, c.bytes) << c.text;
    }
}

TEST(UpdateJson, ValuesAndLookups) {
    Json v;
    ASSERT_TRUE(read_json(R"({"a": 1, "b": [true, false, null, "s"], "a": 2, "o": {}})", v));
    EXPECT_EQ(v.type, 5);
    // Both "a" entries stay in members, so the count is 4 and not 3.
    ASSERT_EQ(v.members.size(), 4u);
    EXPECT_EQ(v["a"].text, "1");  // the first of two
    const Json& b = v["b"];
    ASSERT_EQ(b.type, 4);
    ASSERT_EQ(b.items.size(), 4u);
    EXPECT_TRUE(b.items[0].truth);
    EXPECT_EQ(b.items[1].type, 1);
    EXPECT_FALSE(b.items[1].truth);
    EXPECT_EQ(b.items[2].type, 0);
    EXPECT_EQ(b.items[3].text, "s");
    // Addresses are compared because a failed lookup returns a reference to the shared kNone. That
    // is why lookups can be chained without a check at each step.
    EXPECT_EQ(&v["missing"], &kNone);
    EXPECT_EQ(&v["a"]["x"], &kNone);      // a number has no members
    EXPECT_EQ(&b.items[3]["s"], &kNone);  // nor does a string
    EXPECT_EQ(&v["o"]["a"], &kNone);
    EXPECT_EQ(kNone.type, 0);
    EXPECT_FALSE(v["a"].truth);
}

TEST(UpdateVersions, Precedence) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // Numeric identifiers compare as numbers, so 2 is below 10, and missing ones count as 0.
    // Numbers past 64 bits count as the largest 64-bit value, hence the 0 for 2^64 against 2^64 -
    // 1. A "+build" ending is not ignored: it ranks above the plain version. Letters go by byte
    // value, so "a" (0x61) is above "B" (0x42).
    const Case cases[] = {
        {"1.2.0", "1.10.0", -1},
        {"v1.0", "1.0.0", 0},
        {"V2", "v2.0", 0},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-2", "1.0.0-beta", -1},
        {"1.0.0-beta.11", "1.0.0-beta.2", 1},
        {"1.0.0+build", "1.0.0", 1},
        {"18446744073709551616", "18446744073709551615", 0},
        {"1", "1.0.1", -1},
        {"01.1", "1.01", 0},
        {"1.0.0-", "1.0.0", -1},
        {"1.0.0-", "1.0.0-0", -1},
        {"", "0", 0},
        {"1..2", "1.0.2", 1},  // the empty identifier is not numeric, so higher than 0
        {"0.2.0", "0.1.0", 1},
        {"1.a", "1.B", 1},
        {"1.ab", "1.a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Updater::compare_versions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        // Swapping the two sides must flip the sign, or the order would depend on which version is
        // passed first.
        EXPECT_EQ(Updater::compare_versions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(plain_version("v"), "");
    EXPECT_EQ(plain_version("vv1"), "v1");
    EXPECT_EQ(plain_version(""), "");
}

}  // namespace
}  // namespace launcher
