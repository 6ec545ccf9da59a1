// The widget kit: colour and easing maths, animated values, text fitting,
// widget sizes at several scales, the style it installs and the fonts.
#include "launcher/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "launcher/fonts.h"

namespace {

// A Dear ImGui context with the kit's fonts and no renderer.
class Kit : public ::testing::Test {
  protected:
    // Setting RendererHasTextures lets Dear ImGui rasterise glyphs on demand, so text can be
    // measured although nothing uploads the atlas. A null IniFilename keeps window state from
    // being read from or written to disk.
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.DisplaySize = ImVec2(800, 600);
        ui::load_fonts();
        ui::set_dark(true);
        ui::apply_style(1.0f);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // Opens a frame with one undecorated window at the origin, so cursor positions inside it match
    // screen positions for mouse events. Dear ImGui needs a positive DeltaTime after the first
    // frame, hence the fallback for zero. Each call must be paired with end().
    void begin(float seconds = 1.0f / 60) {
        ui::begin_frame(seconds);
        ImGui::GetIO().DeltaTime = seconds > 0 ? seconds : 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("root", nullptr, ImGuiWindowFlags_NoDecoration);
    }
    void end() {
        ImGui::End();
        ImGui::Render();
    }
};

TEST(KitMaths, EaseOut) {
    // Inputs outside 0 to 1 are clamped. The middle row is a cubic ease: 1 - (1 - 0.5)^3 = 0.875.
    const struct { float t, want; } rows[] = {{-1, 0}, {0, 0}, {0.5f, 0.875f}, {1, 1}, {3, 1}};
    for (const auto& r : rows) EXPECT_FLOAT_EQ(ui::ease_out(r.t), r.want) << r.t;
}

// Each byte is blended by itself and rounded to nearest. In the last row the lowest byte goes from
// 255 to 0 at a quarter: 191.25 gives BF, while the blue one rises to 63.75, giving 40.
TEST_F(Kit, MixAndFade) {
    const struct {
        unsigned a, b;
        float t;
        unsigned want;
    } rows[] = {
        {0xFF000000u, 0xFFFFFFFFu, 0.0f, 0xFF000000u},
        {0xFF000000u, 0xFFFFFFFFu, 1.0f, 0xFFFFFFFFu},
        {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x80808080u},  // alpha blends too
        {0xFF0000FFu, 0xFFFF0000u, 0.25f, 0xFF4000BFu},
    };
    for (const auto& r : rows) EXPECT_EQ(ui::mix(r.a, r.b, r.t), r.want) << std::hex << r.a << " " << r.b << " " << r.t;
    // Fading scales the alpha byte alone: 255 * 0.5 = 127.5 rounds to 80 hex, and the colour bytes
    // stay.
    EXPECT_EQ(ui::fade(0xFF102030u, 0.5f), 0x80102030u);
    EXPECT_EQ(ui::fade(0x80102030u, 0.0f), 0x00102030u);
}

TEST_F(Kit, PxRoundsAtEachScale) {
    const struct {
        // The product of scale and value is rounded to a whole pixel, halves upward: 1.25 * 10 =
        // 12.5 gives 13, and 2 * 0.2 = 0.4 gives 0.
        float scale, v, want;
    } rows[] = {{1, 2.5f, 3}, {1.25f, 10, 13}, {1.25f, 1.5f, 2}, {2, 3.5f, 7}, {2, 0.2f, 0}};
    for (const auto& r : rows) {
        ui::apply_style(r.scale);
        EXPECT_EQ(ui::px(r.v), r.want) << r.scale << " " << r.v;
    }
}

TEST_F(Kit, AnimateFirstSightClampAndSnap) {
    ui::begin_frame(0.016f);
    EXPECT_EQ(ui::animate(1000, 0.7f, 18), 0.7f);  // first sight: at the target
    EXPECT_FALSE(ui::animating());
    // Frame times above 0.1 s move values as if 0.1 s had passed.
    ui::begin_frame(5.0f);
    // The distance to the target shrinks by exp(-speed * time). With the time held to 0.1 s and
    // speed 10 that is exp(-1), so 0.7 becomes about 0.258; the full 5 s would have left
    // practically nothing.
    const float moved = ui::animate(1000, 0.0f, 10);
    EXPECT_NEAR(moved, 0.7f * std::exp(-1.0f), 1e-5f);
    EXPECT_TRUE(ui::animating());
    // Within 0.002 of the target: snaps and stops asking for frames.
    ui::set_value(1001, 0.0015f);
    // Key 1000 is still short of its target but is not animated in this frame, so it does not keep
    // animating() true.
    ui::begin_frame(0.0001f);
    EXPECT_EQ(ui::animate(1001, 0.0f, 1), 0.0f);
    EXPECT_FALSE(ui::animating());
    ui::set_value(1002, 0.5f);
    ui::begin_frame(0.0001f);
    // Starting 0.5 away, a tenth of a millisecond at speed 1 hardly moves the value, so it stays
    // outside the snap distance and more frames are wanted.
    EXPECT_GT(ui::animate(1002, 0.0f, 1), 0.4f);
    EXPECT_TRUE(ui::animating());
}

TEST_F(Kit, RequestedFramesKeepTheLoopAwake) {
    ui::begin_frame(0.016f);
    // A request for two frames covers the next two begin_frame calls; the third finds none left.
    ui::request_frames(2);
    ui::request_frames(1);  // never lowers
    ui::begin_frame(0.016f);
    EXPECT_TRUE(ui::animating());
    ui::begin_frame(0.016f);
    EXPECT_TRUE(ui::animating());
    ui::begin_frame(0.016f);
    EXPECT_FALSE(ui::animating());
}

TEST_F(Kit, FitKeepsWholeCharacters) {
    begin();
    const std::string ell = "\xE2\x80\xA6";
    // The width of the ellipsis alone is the narrowest limit at which a cut text can still fit.
    const float e = ui::text_size(ell.c_str(), 0, 14).x;
    // Texts that fit come back unchanged, even empty.
    for (const std::string s : {"", "abc", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x8E\xAE"}) {
        EXPECT_EQ(ui::fit_end(s, 0, 14, 1000), s);
        EXPECT_EQ(ui::fit_start(s, 0, 14, 1000), s);
    }
    // Two-, three- and four-byte characters: every cut falls between code points.
    const std::string mixed =
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE"
        "bcdefghij\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE";
    // Stopping below the full width means that every text in this loop has to be cut, and the step
    // of 3 moves the cut through all the character lengths.
    for (float width = e; width < ui::text_size(mixed.c_str(), 0, 14).x; width += 3) {
        for (const std::string& cut : {ui::fit_end(mixed, 0, 14, width), ui::fit_start(mixed, 0, 14, width)}) {
            ASSERT_GE(cut.size(), 3u);
            EXPECT_LE(ui::text_size(cut.c_str(), 0, 14).x, width) << cut;
            // fit_start puts the ellipsis in front and fit_end puts it last. When only the
            // ellipsis is left, both land in this branch with an empty rest, which is why the byte
            // check below is guarded.
            const bool front = cut.compare(0, 3, ell) == 0;
            const std::string rest = front ? cut.substr(3) : cut.substr(0, cut.size() - 3);
            if (front) {
                EXPECT_EQ(mixed.substr(mixed.size() - rest.size()), rest);
                if (!rest.empty()) {
                    // UTF-8 continuation bytes have 10 as their top two bits, so a kept tail must
                    // not begin with one.
                    EXPECT_NE(static_cast<unsigned char>(rest[0]) & 0xC0, 0x80);
                }
            } else {
                EXPECT_EQ(mixed.compare(0, rest.size(), rest), 0);
                if (rest.size() < mixed.size()) {
                    // For a kept head it is the first dropped byte that must begin a character;
                    // otherwise the cut went through the middle of one.
                    EXPECT_NE(static_cast<unsigned char>(mixed[rest.size()]) & 0xC0, 0x80);
                }
            }
        }
    }
    // Nothing fits: the ellipsis alone, also for bare continuation bytes.
    const std::string bare(40, '\x9F');
    // Strings made of continuation bytes alone have no character start to back up to, so the
    // search for one has to end at the edge of the string.
    for (const std::string& s : {mixed, bare, std::string("\x80\xBF\x80")}) {
        EXPECT_EQ(ui::fit_end(s, 0, 14, 1), ell);
        EXPECT_EQ(ui::fit_start(s, 0, 14, 1), ell);
    }
    EXPECT_EQ(ui::fit_end(bare, 0, 14, e), ell);
    EXPECT_EQ(ui::fit_start(bare, 0, 14, e), ell);
    end();
}

TEST_F(Kit, ButtonSizesAtEachScale) {
    for (float s : {1.0f, 1.25f, 2.0f}) {
        ui::apply_style(s);
        begin();
        const float label = ui::text_size("Choose", 1, 14).x;
        ui::button("Choose##a", ui::Secondary, 0);
        // Width 0 sizes the button to its label plus 40 units of padding. The part from "##" on is
        // only an ID and adds no width.
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, ui::px(40) + label) << s;
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, ui::px(36)) << s;
        ui::button("Choose##b", ui::Primary, 300, true, 48);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, ui::px(300)) << s;
        ui::button("Play a much longer label##c", ui::Primary, 0, true, 44);
        // At height 44 the label is measured at size 16, against 14 for the default height above.
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, ui::px(40) + ui::text_size("Play a much longer label", 1, 16).x);
        ui::toggle("t", true);
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, ui::px(42));
        EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, ui::px(24));
        const float k = ui::keycap("Esc");
        // A key cap grows with its text but has a minimum width of 30 units, so short names still
        // get a full cap.
        EXPECT_FLOAT_EQ(k, std::max(ui::px(30), ui::px(14) + ui::text_size("Esc", 1, 11.5f).x));
        end();
    }
}

TEST_F(Kit, DisabledButtonNeverPresses) {
    for (int f = 0; f < 4; ++f) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(20, 15);
        // The button goes down in frame 1 and up in frame 2, since a click may be reported on
        // either; the frames around them give a settled start and end.
        io.AddMouseButtonEvent(0, f == 1);
        begin();
        EXPECT_FALSE(ui::button("Off", ui::Primary, 100, false));
        ImGui::SetCursorPos(ImVec2(0, 100));
        const bool on = ui::button("On", ui::Primary, 100, true);
        if (f == 2) io.AddMousePosEvent(20, 115);
        EXPECT_FALSE(on);
        end();
    }
    // The same clicks over an enabled button press it.
    bool pressed = false;
    for (int f = 0; f < 4; ++f) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(20, 15);
        io.AddMouseButtonEvent(0, f == 1);
        begin();
        // The click shows up in a single frame's result, so the results are gathered over all
        // four.
        pressed = pressed || ui::button("On", ui::Primary, 100, true);
        end();
    }
    EXPECT_TRUE(pressed);
}

TEST_F(Kit, StyleValues) {
    ui::set_dark(true);
    ui::apply_style(2.0f);
    // This refers to the live style, so the checks after the switch to light see the new values
    // without fetching it again.
    const ImGuiStyle& st = ImGui::GetStyle();
    EXPECT_EQ(st.WindowPadding.x, 0);
    EXPECT_EQ(st.PopupRounding, 24);
    EXPECT_EQ(st.FrameRounding, 20);
    EXPECT_EQ(st.ScrollbarSize, 20);
    EXPECT_EQ(st.GrabMinSize, 64);
    EXPECT_EQ(st.PopupBorderSize, 1);  // border sizes are not scaled
    // The base font size stays at 14 and FontScaleDpi carries the factor, giving 28 pixels;
    // scaling both would apply it twice.
    EXPECT_EQ(st.FontSizeBase, 14);
    EXPECT_EQ(st.FontScaleDpi, 2);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_WindowBg]), ui::kDark.background);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_NavCursor]), ui::kDark.accent);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_PopupBg]), 0xFF282424u);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_ChildBg]), 0u);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_ScrollbarGrab]), ui::fade(ui::kDark.tertiary, 0.55f));
    EXPECT_EQ(ui::background(), 0x121214u);
    ui::set_dark(false);
    ui::apply_style(1.0f);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_Text]), 0xFF1F1D1Du);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[ImGuiCol_ModalWindowDimBg]), 0x48000000u);
    EXPECT_EQ(ui::background(), 0xFFFFFFu);
}

TEST(Fonts, BlobNames) {
    EXPECT_GT(blob("font_regular").size, 10000u);
    EXPECT_GT(blob("font_semibold").size, 10000u);
    EXPECT_NE(blob("font_regular").data, blob("font_semibold").data);
    // An unknown name gives an empty blob with a null pointer, so callers can test the size.
    const Blob none = blob("x");
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(none.data, nullptr);
    // Both are OpenType files (CFF outlines).
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob("font_regular").data), 4), "OTTO");
}

// Sums the coverage of one glyph in the atlas.
double ink(ImFont* font, float size, ImWchar c) {
    ImFontBaked* baked = font->GetFontBaked(size);
    // Looking up the glyph rasterises it if needed and may grow or replace the atlas texture, so
    // TexData is read only afterwards.
    const ImFontGlyph* g = baked->FindGlyph(c);
    ImTextureData* tex = ImGui::GetIO().Fonts->TexData;
    double sum = 0;
    // The glyph's corners are fractions of the texture: 0.25 of a 512-wide atlas is column 128.
    // The far edges are exclusive.
    const int x0 = int(g->U0 * tex->Width), x1 = int(g->U1 * tex->Width);
    const int y0 = int(g->V0 * tex->Height), y1 = int(g->V1 * tex->Height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = static_cast<const unsigned char*>(tex->GetPixelsAt(x, y));
            // An Alpha8 texture has one byte per pixel, otherwise there are four and the coverage
            // is in the last.
            sum += tex->Format == ImTextureFormat_Alpha8 ? p[0] : p[3];
        }
    }
    return sum;
}

TEST_F(Kit, BothFacesLoadAndSemiboldInksMore) {
    begin();
    ASSERT_NE(ui::font(0), nullptr);
    ASSERT_NE(ui::font(1), nullptr);
    const double regular = ink(ui::font(0), 40, 'H'), semibold = ink(ui::font(1), 40, 'H');
    // The floor, about four fully covered pixels, keeps the ratio below from comparing two blank
    // glyphs.
    EXPECT_GT(regular, 1000);
    EXPECT_GT(semibold, regular * 1.15);
    end();
}

}  // namespace
