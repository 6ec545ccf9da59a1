// Window dumps made here byte by byte: both byte orders, 24 and 32 bits,
// a colour map before the pixels, padded lines, and dumps that are refused.
#include "tools/xwd2png/xwd.h"

#include <gtest/gtest.h>

namespace {

// A DumpSpec names the header fields a case changes, Dump turns it into the bytes of a whole file,
// and both tests pass those bytes to Decode. The defaults describe a dump that must decode, so
// each case lists just its differences. One test then checks the size and the first three pixels,
// the other the refusal and its message.
struct DumpSpec {
    uint32_t version = 7, format = 2, width = 2, height = 2, byteOrder = 0, bpp = 32, pad = 0, colours = 0;
    uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF;
    size_t cut = 0;  // bytes dropped from the end
};

// Header words go out high byte first whatever byteOrder says; that field steers just the pixel
// bytes in Dump.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Pixels 0x112233, 0x445566 / 0x778899, 0xAABBCC (as 0xRRGGBB values).
std::vector<uint8_t> Dump(const DumpSpec& d) {
    const uint32_t bytesPerPixel = d.bpp / 8, line = d.width * bytesPerPixel + d.pad;
    const uint32_t name = 8;  // "screen\0" and one pad byte
    std::vector<uint8_t> b;
    const uint32_t header[25] = {100 + name, d.version, d.format, 24,       d.width, d.height, 0,       d.byteOrder, 32,
                                 0,          32,        d.bpp,    line,     4,       d.red,    d.green, d.blue,      8,
                                 d.colours,  d.colours, d.width,  d.height, 0,       0,        0};
    for (uint32_t v : header) Put32(b, v);
    const char* text = "screen\0";
    // The literal holds six letters, the written zero and the implicit terminator, so copying
    // eight bytes stays inside it.
    b.insert(b.end(), text, text + name);
    b.resize(b.size() + d.colours * 12, 0xEE);
    const uint32_t values[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    for (uint32_t y = 0; y < d.height; ++y) {
        for (uint32_t x = 0; x < d.width; ++x) {
            const uint32_t v = values[(y * d.width + x) % 4];
            for (uint32_t k = 0; k < bytesPerPixel; ++k) {
                // Order 0 sends the low byte first: 0x112233 at 32 bits becomes 33 22 11 00, while
                // order 1 gives 00 11 22 33.
                const uint32_t shift = 8 * (d.byteOrder == 0 ? k : bytesPerPixel - 1 - k);
                b.push_back(uint8_t(v >> shift));
            }
        }
        b.resize(b.size() + d.pad, 0x55);
    }
    b.resize(b.size() - d.cut);
    return b;
}

TEST(Xwd, DecodesTheLayouts) {
    const DumpSpec specs[] = {
        {},
        {.byteOrder = 1},
        {.bpp = 24, .pad = 2},
        {.byteOrder = 1, .bpp = 24},
        {.colours = 3},
        {.width = 3, .height = 1, .pad = 4},
    };
    for (const DumpSpec& s : specs) {
        morvane::xwd::Picture p;
        std::string error;
        ASSERT_TRUE(morvane::xwd::Decode(Dump(s), p, error)) << error;
        ASSERT_EQ(p.width, s.width);
        ASSERT_EQ(p.height, s.height);
        EXPECT_EQ(p.pixels[0], 0xFF332211u) << "order " << s.byteOrder << " bpp " << s.bpp;
        EXPECT_EQ(p.pixels[1], 0xFF665544u);
        // In the two-wide dumps this pixel opens the second line, so a wrong line length or
        // unskipped padding shows here.
        EXPECT_EQ(p.pixels[2], 0xFF998877u);
    }
}

TEST(Xwd, RefusesWhatItCannotRead) {
    const std::pair<DumpSpec, const char*> cases[] = {
        {{.version = 6}, "not a version 7 Z-pixmap window dump"},
        {{.format = 1}, "not a version 7 Z-pixmap window dump"},
        {{.bpp = 16}, "only 24 or 32 bits per pixel are read"},
        {{.width = 0}, "bad picture size"},
        {{.cut = 1}, "the pixels are cut short"},
    };
    for (const auto& [spec, message] : cases) {
        morvane::xwd::Picture p;
        std::string error;
        EXPECT_FALSE(morvane::xwd::Decode(Dump(spec), p, error)) << message;
        EXPECT_EQ(error, message);
    }
    morvane::xwd::Picture p;
    std::string error;
    // One byte short of the 25-word header.
    EXPECT_FALSE(morvane::xwd::Decode(std::vector<uint8_t>(99), p, error));
    // A colour map claimed far past the end of the file.
    std::vector<uint8_t> huge = Dump({});
    // These bytes are header word 19, the second colour count. In 32-bit sums 108 + 12 *
    // 0xFFFFFFFF wraps to 96, an offset inside the file, so the count must be refused without such
    // a wrap.
    for (size_t at : {76, 77, 78, 79}) huge[at] = 0xFF;
    EXPECT_FALSE(morvane::xwd::Decode(huge, p, error));
    EXPECT_EQ(error, "the pixels are cut short");
}

}  // namespace
