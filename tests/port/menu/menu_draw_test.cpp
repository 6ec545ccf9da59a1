// Menu drawing: layout edge cases on pixels, the font rules, and golden
// pictures of the port's menu at three sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/game.h"
#include "port/features.h"
#include "port/golden/golden.h"
#include "port/menu.h"
#include "port/text.h"

namespace {

using recomp::MenuRow;
using recomp::text::Color;

constexpr uint32_t kPanel = 0xFF1E1614, kWhite = 0xFFFFFFFF, kDim = 0xFFB0A4A0, kOn = 0xFF78DC6E;

struct Picture {
    int width, height;
    std::vector<uint32_t> pixels;
    Picture(int w, int h, uint32_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

recomp::Menu Programs(int count, std::string confirm = "a button") {
    recomp::MenuConfig c;
    c.groups.emplace_back();
    for (int i = 0; i < count; ++i) c.groups[0].push_back({MenuRow::Program, i, "R" + std::to_string(i), "h"});
    c.confirmName = std::move(confirm);
    recomp::Menu m;
    m.Configure(std::move(c));
    m.Open();
    return m;
}

// The panel's left column, right column (exclusive) and top row, found by its colour.
struct Panel {
    int left = -1, right = -1, top = -1;
};
Panel FindPanel(const Picture& p) {
    Panel f;
    for (int y = 0; y < p.height && f.top < 0; ++y)
        if (p.at(p.width / 2, y) == kPanel) f.top = y;
    for (int x = 0; x < p.width; ++x) {
        if (p.at(x, f.top) != kPanel) continue;
        if (f.left < 0) f.left = x;
        f.right = x + 1;
    }
    return f;
}

TEST(MenuDraw, NoRowsLeavesThePictureUntouched) {
    recomp::Menu m;
    Picture p(64, 48, 0xFF808080);
    m.Draw(p.pixels.data(), 64, 48);
    EXPECT_EQ(p.pixels, std::vector<uint32_t>(64 * 48, 0xFF808080));
    auto full = Programs(2);
    full.Draw(nullptr, 64, 48);
    full.Draw(p.pixels.data(), 0, 48);
    full.Draw(p.pixels.data(), 64, 0);
    EXPECT_EQ(p.pixels, std::vector<uint32_t>(64 * 48, 0xFF808080));
}

TEST(MenuDraw, ScaleAndPanelWidth) {
    const struct {
        int width, height, panelWidth, scale;
    } cases[] = {{640, 299, 450, 1}, {640, 300, 450, 1}, {400, 300, 360, 1}, {1280, 600, 900, 2}};
    for (const auto& c : cases) {
        auto m = Programs(2);
        Picture p(c.width, c.height, 0xFF808080);
        m.Draw(p.pixels.data(), c.width, c.height);
        Panel f = FindPanel(p);
        EXPECT_EQ(f.right - f.left, c.panelWidth) << c.width << "x" << c.height;
        // The title's "M" starts at the margin with font pixels of 2s: its first column is 7 font pixels high.
        const int m8 = 8 * c.scale, k = 2 * c.scale;
        int run = 0;
        for (int y = f.top; y < f.top + m8 + 8 * k; ++y) run += p.at(f.left + m8, y) == kWhite;
        EXPECT_EQ(run, 7 * k) << c.width << "x" << c.height;
        EXPECT_EQ(p.at(0, 0), 0xFF343434u);  // 128 * 105 / 255 = 52
    }
}

// 352 x 180 at scale 1: footer 2 lines, help 3 lines, avail = 80: five of twelve rows fit.
TEST(MenuDraw, ScrollingKeepsTheCursorInTheMiddle) {
    auto m = Programs(12);
    m.cursor = 10;
    Picture p(352, 180, 0xFF000000);
    m.Draw(p.pixels.data(), 352, 180);
    Panel f = FindPanel(p);
    // Rows are 16 high; the row pen starts 30 below the panel top. Row 10 is the fourth shown (7 to 11).
    // Panel left 17.6, width 316.8, inner width 300.8, top 0.
    ASSERT_EQ(f.top, 0);
    ASSERT_EQ(f.left, 17);
    const int rowTop = 30 + 3 * 16;
    const int left = 21;  // the highlight starts half a margin in
    EXPECT_EQ(p.at(left, rowTop), 0xFF413A38u) << std::hex << p.at(left, rowTop);  // the panel lightened
    EXPECT_EQ(p.at(left, rowTop - 1), kPanel);
    EXPECT_EQ(p.at(left, rowTop + 16), kPanel);
    // "11 of 12" ends at the inner right edge, 12 below the panel top, in dim.
    Picture expected(352, 180, kPanel);
    const float right = 17.6f + 8 + 300.8f;
    recomp::text::DrawLine(expected.pixels.data(), 352, 180, right - 48, static_cast<float>(f.top + 12), 1, "11 of 12",
                           Color::FromValue(kDim));
    for (int y = f.top + 12; y < f.top + 20; ++y)
        for (int x = static_cast<int>(right) - 48; x < static_cast<int>(right); ++x)
            EXPECT_EQ(p.at(x, y), expected.at(x, y)) << x << "," << y;
}

// Two groups of six rows at 352 x 180: four rows fit. The separator above the
// second group shows unless its first row is the first one shown.
TEST(MenuDraw, SeparatorOnlyBelowAShownRow) {
    const struct {
        int cursor;
        bool separator;
    } cases[] = {{6, true}, {8, false}, {0, false}};
    for (const auto& c : cases) {
        recomp::MenuConfig cfg;
        cfg.groups.resize(2);
        for (int i = 0; i < 12; ++i) cfg.groups[i / 6].push_back({MenuRow::Program, i, "R" + std::to_string(i), "h"});
        recomp::Menu m;
        m.Configure(std::move(cfg));
        m.Open();
        m.cursor = c.cursor;
        Picture p(352, 180, 0xFF000000);
        m.Draw(p.pixels.data(), 352, 180);
        const size_t lines = std::count(p.pixels.begin(), p.pixels.end(), 0xFF5B5554u);  // the panel lightened
        EXPECT_EQ(lines > 0, c.separator) << c.cursor;
        if (c.separator) {
            EXPECT_EQ(lines, 301u);  // one row, columns 25 (px + m = 25.6) to 325 (+ iw = 326.4)
        }
    }
}

// Pictures smaller than the panel's margins: nothing is broken into lines and
// everything is clipped (checked under the sanitizers).
TEST(MenuDraw, TinyPictures) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{10, 10}, std::pair{5, 2000}, std::pair{3000, 2}}) {
        auto m = Programs(3);
        m.message = "A message that would need several lines at any normal size.";
        Picture p(w, h, 0xFFFFFFFF);
        m.Draw(p.pixels.data(), w, h);
        EXPECT_NE(p.at(0, 0), 0xFFFFFFFFu) << w << "x" << h;
    }
}

TEST(MenuDraw, FooterBreaksAtTheBackKey) {
    const std::string footer = "Up/Down: choose   Left/Right or Enter or A: change   Esc: close";
    EXPECT_EQ(recomp::text::WrapLines(footer, 50),
              (std::vector<std::string>{"Up/Down: choose   Left/Right or Enter or A: change", "Esc: close"}));
    EXPECT_EQ(recomp::text::WrapLines(footer, 73), (std::vector<std::string>{footer}));  // 640 wide: n = 73
}

TEST(MenuDraw, WrapLines) {
    const struct {
        const char* text;
        size_t n;
        std::vector<std::string> lines;
    } cases[] = {
        {"", 5, {}},
        {"abcde", 5, {"abcde"}},
        {"abcdef", 5, {"abcde", "f"}},
        {"  ab cd", 5, {"  ab", "cd"}},
        {"ab cd ef", 5, {"ab cd", "ef"}},
        {"ab    cd", 3, {"ab ", "cd"}},
        {"abc   ", 3, {"abc"}},
        {"a b", 0, {"a", "b"}},
        {"one two three", 7, {"one two", "three"}},
    };
    for (const auto& c : cases) EXPECT_EQ(recomp::text::WrapLines(c.text, c.n), c.lines) << c.text << " " << c.n;
}

TEST(MenuDraw, GlyphClippedAtBothEdges) {
    const uint8_t* a = &recomp::text::kFont[5 * ('A' - 32)];
    for (float k : {1.0f, 2.0f}) {
        for (float x : {-3.5f * k, 10 - 3.5f * k}) {
            Picture p(10, 10, 0);
            recomp::text::DrawLine(p.pixels.data(), 10, 10, x, 2.5f, k, "A", Color::FromValue(kWhite));
            for (int py = 0; py < 10; ++py) {
                for (int px = 0; px < 10; ++px) {
                    // The font pixel that covers this picture pixel, if any.
                    bool on = false;
                    for (int col = 0; col < 5; ++col)
                        for (int bit = 0; bit < 8; ++bit) {
                            int x0 = std::max(0, static_cast<int>(x + col * k)), x1 = static_cast<int>(x + col * k + k);
                            int y0 = static_cast<int>(2.5f + bit * k), y1 = static_cast<int>(2.5f + bit * k + k);
                            if ((a[col] >> bit & 1) && px >= x0 && px < x1 && py >= y0 && py < y1) on = true;
                        }
                    EXPECT_EQ(p.at(px, py), on ? kWhite : 0u) << "k " << k << " x " << x << " at " << px << "," << py;
                }
            }
        }
    }
    // Bytes outside 32..126 draw as "?".
    Picture q(12, 8, 0), r(12, 8, 0);
    recomp::text::DrawLine(q.pixels.data(), 12, 8, 0, 0, 1, "\x7F\xC3", Color::FromValue(kWhite));
    recomp::text::DrawLine(r.pixels.data(), 12, 8, 0, 0, 1, "??", Color::FromValue(kWhite));
    EXPECT_EQ(q.pixels, r.pixels);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    recomp::text::DrawLine(q.pixels.data(), 12, 8, nan, 1e30f, nan, "A", Color::FromValue(kWhite));
    recomp::text::DrawLine(q.pixels.data(), 12, 8, -1e30f, 0, 1e30f, "A", Color::FromValue(kWhite));
    recomp::text::DrawLine(nullptr, 12, 8, 0, 0, 1, "A", Color::FromValue(kWhite));
}

// Values: a narrow panel cuts them with ".."; even a single character that does not fit gets "..".
TEST(MenuDraw, LongValuesAreCut) {
    recomp::MenuConfig c;
    c.groups = {{{MenuRow::Links}}};
    c.features = {{"P", "A long label here", "", {"An even longer choice name", "x"}}, {"P", "Label", "", {"y"}}};
    recomp::Menu m;
    m.Configure(std::move(c));
    m.Open();
    m.Enter("P");
    Picture p(200, 240, 0xFF000000);  // pw 180, iw 164
    m.Draw(p.pixels.data(), 200, 240);
    // The cut value ends at the inner right edge (10 + 8 + 164 = 182) with "..": its last column is blank,
    // the one before holds the second dot.
    Panel f = FindPanel(p);
    const int right = f.left + 8 + 164;
    bool dotFound = false;
    for (int y = f.top; y < 240; ++y) dotFound |= p.at(right - 5, y) == kDim;
    EXPECT_TRUE(dotFound);
}

TEST(MenuDraw, OutOfRangeValuesShowTheClampedChoice) {
    for (int32_t v : {5, -3}) {
        recomp::MenuConfig c;
        c.groups = {{{MenuRow::Links}}};
        c.features = {{"P", "F", "", {"aa", "bb", "cc"}}};
        c.getValue = [v](uint64_t) { return v; };
        recomp::Menu m;
        m.Configure(std::move(c));
        m.Open();
        m.Enter("P");
        Picture drawn(352, 224, 0xFF000000);
        m.Draw(drawn.pixels.data(), 352, 224);

        recomp::MenuConfig e;
        e.groups = {{{MenuRow::Links}}};
        e.features = {{"P", "F", "", {"aa", "bb", "cc"}}};
        const int32_t shown = v < 0 ? 0 : 2;
        e.getValue = [shown](uint64_t) { return shown == 0 ? 1 : shown; };  // non-zero: drawn in `on` like v
        if (shown == 0) e.features[0].choices = {"aa", "aa", "cc"};
        recomp::Menu n;
        n.Configure(std::move(e));
        n.Open();
        n.Enter("P");
        Picture want(352, 224, 0xFF000000);
        n.Draw(want.pixels.data(), 352, 224);
        EXPECT_EQ(drawn.pixels, want.pixels) << v;
    }
}

class PortMenuGolden : public ::testing::Test {
  protected:
    void SetUp() override {
        morvane::TheGame() = morvane::Game{};
        morvane::LoadFeatures("", "");
        port::RegisterPortFeatures();  // the six features the game program offers
        morvane::SetFeatureValue("display_shader", 7);
        morvane::SetFeatureValue("widescreen", 1);
    }
    void TearDown() override {
        morvane::TheGame() = morvane::Game{};
        morvane::LoadFeatures("", "");
    }
    static void Check(port::Menu& menu, int width, int height, const std::string& name) {
        auto pixels = morvane::test::Gradient(width, height);
        menu.menu.Draw(pixels.data(), width, height);
        morvane::test::ExpectGolden(std::string(MENU_GOLDEN_DIR "/") + name, pixels, static_cast<uint32_t>(width),
                                    static_cast<uint32_t>(height));
    }
};

TEST_F(PortMenuGolden, FirstPage) {
    for (auto [w, h] : {std::pair{352, 224}, std::pair{640, 480}, std::pair{1920, 1080}}) {
        port::Menu menu;
        menu.Open(true);
        menu.menu.cursor = 4;  // Display
        menu.menu.slot = 3;
        Check(menu, w, h, "first_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    }
}

TEST_F(PortMenuGolden, FeaturePageScrolled) {
    for (auto [w, h] : {std::pair{352, 224}, std::pair{640, 480}, std::pair{1920, 1080}}) {
        port::Menu menu;
        menu.Open(true);
        menu.menu.Enter("Display");
        menu.menu.cursor = 3;  // Shader
        menu.menu.message = w == 640 ? "Cannot load slot 3: no state saved there." : "";
        Check(menu, w, h, "display_" + std::to_string(w) + "x" + std::to_string(h) + ".png");
    }
}

}  // namespace
