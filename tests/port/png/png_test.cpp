// The PNG writer: the file byte for byte on a small picture, the image data of
// a screenshot-sized one, refused sizes, and files written whole or not at all.
#include "port/png.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <vector>

#include "common/temp_dir.h"
#include "port/png/png_read.h"

namespace {

using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// Unsigned bytes, so that values such as 0x89 compare and index alike whether or not char is
// signed.
std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
    std::string s = ReadFile(p);
    return {s.begin(), s.end()};
}

// Pixels hold red in the lowest byte, then green, blue and alpha: 0xFF123456 must come out as 56
// 34 12.
TEST(WritePng, SmallPictureByteForByte) {
    TempDir dir;
    // Alpha bytes differ on purpose: they must be dropped.
    const uint32_t pixels[6] = {0xFF0000FF, 0x0000FF00, 0x80FF0000, 0xFF123456, 0x00ABCDEF, 0xFFFFFFFF};
    ASSERT_TRUE(WritePng((dir / "a.png").c_str(), pixels, 3, 2));
    std::vector<uint8_t> f = Bytes(dir / "a.png");
    // The least a file can hold: 8 bytes of signature, 25 for IHDR, 12 around the IDAT data and 12
    // for IEND. It is an ASSERT because the fixed offsets below read that far.
    ASSERT_GE(f.size(), 57u);
    const std::vector<uint8_t> head = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                          // signature
        0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',                           // IHDR, 13 bytes
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00,  // 3 x 2, 8-bit RGB
        0x00, 0x12, 0x16, 0xF1, 0x4D,                                            // no interlace, CRC
    };
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 33), head);
    uint32_t n = morvane::test::Be32(&f[33]);
    // IDAT starts at 33 with its length, its data at 41. The exact size proves that nothing else
    // stands between IHDR and IEND, and makes reading n bytes below stay within the file.
    ASSERT_EQ(f.size(), 57u + n);
    EXPECT_EQ(std::string(f.begin() + 37, f.begin() + 41), "IDAT");
    // A chunk's CRC covers its type and data but not its length field, hence the start at 37 and 4
    // + n bytes.
    uint32_t crc = static_cast<uint32_t>(crc32(0, &f[37], 4 + n));
    EXPECT_EQ(morvane::test::Be32(&f[41 + n]), crc);
    const std::vector<uint8_t> tail = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(std::vector<uint8_t>(f.end() - 12, f.end()), tail);

    // Two rows of 1 + 3 * 3 bytes make 20. The spare room lets a somewhat longer result inflate
    // and show up in the comparison.
    std::vector<uint8_t> raw(64);
    uLongf size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &size, &f[41], n), Z_OK);
    raw.resize(size);
    // Each row starts with its filter byte, 0, before the colours.
    const std::vector<uint8_t> expected = {
        0, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF,  // red, green, blue
        0, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0xFF, 0xFF, 0xFF,
    };
    EXPECT_EQ(raw, expected);
}

TEST(WritePng, ScreenshotSizedPictureInflatesToItsRows) {
    TempDir dir;
    std::vector<uint32_t> pixels(352 * 224);
    // The multiplication wraps at 32 bits and scatters the colours, so a swapped row or channel
    // would show. Alpha is 255 because ReadPng fills in that value, and the pixels are compared
    // whole.
    for (uint32_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (i * 2654435761u & 0xFFFFFF);
    ASSERT_TRUE(WritePng((dir / "shot.png").c_str(), pixels.data(), 352, 224));
    std::vector<uint8_t> f = Bytes(dir / "shot.png");
    uint32_t n = morvane::test::Be32(&f[33]);
    // A row is 1 + 3 * 352 = 1057 bytes. The extra 100 let surplus data be seen in the size below.
    std::vector<uint8_t> raw(224 * 1057 + 100);
    uLongf size = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &size, &f[41], n), Z_OK);
    EXPECT_EQ(size, 224u * 1057u);

    auto pic = morvane::test::ReadPng((dir / "shot.png").string());
    ASSERT_EQ(pic.error, "");
    EXPECT_EQ(pic.width, 352u);
    EXPECT_EQ(pic.height, 224u);
    EXPECT_EQ(pic.pixels, pixels);
}

TEST(WritePng, RefusesWhatIsNoPicture) {
    TempDir dir;
    // One pixel backs every size in the table, so a wrong size must be refused before the pixels
    // are read: 1 by 0xFFFFFFFF would run far past it.
    const uint32_t pixel = 0xFFFFFFFF;
    struct Case {
        const char* name;
        const uint32_t* pixels;
        uint32_t width, height;
    } cases[] = {
        {"zero-width.png", &pixel, 0, 1},         {"zero-height.png", &pixel, 1, 0},        {"null.png", nullptr, 1, 1},
        {"too-wide.png", &pixel, 0x80000000u, 1}, {"too-high.png", &pixel, 1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePng((dir / c.name).c_str(), c.pixels, c.width, c.height)) << c.name;
        // A refusal must not leave an empty file behind either.
        EXPECT_FALSE(std::filesystem::exists(dir / c.name)) << c.name;
    }
    EXPECT_FALSE(WritePng(nullptr, &pixel, 1, 1));
}

TEST(WritePng, UnwritablePathGivesFalseAndNoFile) {
    TempDir dir;
    // A plain file used as a directory in the path makes creating the picture fail, whatever
    // rights the user has.
    WriteFile(dir / "plain", "x");
    const uint32_t pixel = 0xFF00FF00;
    EXPECT_FALSE(WritePng((dir / "plain" / "shot.png").c_str(), &pixel, 1, 1));
    EXPECT_EQ(ReadFile(dir / "plain"), "x");
    EXPECT_FALSE(std::filesystem::exists(dir / "plain" / "shot.png"));
}

// The file size limit makes the write fail the way a full disk does.
TEST(WritePng, FailedReplaceKeepsTheOldFile) {
    TempDir dir;
    const uint32_t old[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    ASSERT_TRUE(WritePng((dir / "shot.png").c_str(), old, 2, 2));
    const std::string before = ReadFile(dir / "shot.png");

    // Scattered pixels compress badly: 64 rows of 193 bytes are far more than the small old file
    // plus 8 bytes, so the write is sure to hit the limit.
    std::vector<uint32_t> noise(64 * 64);
    for (uint32_t i = 0; i < noise.size(); ++i) noise[i] = i * 2654435761u;
    bool written;
    {
        // The inner block ends the limit's life before the checks, so they do not run under it.
        morvane::test::FileSizeLimit limit(before.size() + 8);
        ASSERT_TRUE(limit.ok());
        written = WritePng((dir / "shot.png").c_str(), noise.data(), 64, 64);
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile(dir / "shot.png"), before);
    // The old picture is the single entry left, so a failed write must also remove any temporary
    // file it made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
