// The renderer hub: the reset, register, frame and drawing calls as the
// machine makes them, the sinks, the diagnostics and the report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/video/video_rig.h"

namespace morvane::video {
namespace {

using test::VideoRig;

TEST(RendererHub, ResetLeavesTheDefaultPicture) {
    VideoRig rig;
    // The picture buffer keeps room for 704 x 512 dots whatever the display size. The 320 x 224
    // dots in use are packed from its start, so the loop needs no row stride.
    EXPECT_EQ(rig.r->width, 320u);
    EXPECT_EQ(rig.r->height, 224u);
    EXPECT_EQ(rig.r->displayedBuffer, 1u);
    ASSERT_EQ(rig.r->picture.size(), 704u * 512u);
    for (u32 i = 0; i < 320 * 224; ++i) ASSERT_EQ(rig.r->picture[i], 0xFF000000u) << i;
}

// Switching the display on reaches the latched flag only through LatchDisplayMode, while a write
// that clears bit 15 takes effect there at once. 0x8100 still has bit 15 set, so it leaves the
// latch alone.
TEST(RendererHub, TvmdWritesOnlyClearTheLatchedDisplayFlag) {
    VideoRig rig;
    rig.Reg(0x00, 0x8000);
    EXPECT_TRUE(rig.r->vdp2.displayOn);
    EXPECT_FALSE(rig.r->vdp2.displayOnLatched);
    rig.r->LatchDisplayMode();
    EXPECT_TRUE(rig.r->vdp2.displayOnLatched);
    rig.Reg(0x00, 0x8100);
    EXPECT_TRUE(rig.r->vdp2.displayOnLatched);
    rig.Reg(0x00, 0x0000);
    EXPECT_FALSE(rig.r->vdp2.displayOnLatched);
}

TEST(RendererHub, RprctlSetsTheReadFlagsOfItsBits) {
    VideoRig rig;
    // The low byte serves parameter set 0 and the high byte set 1. 0x07 sets all three flags of
    // the first, and 0x01 sets just readXst of the second.
    rig.Reg(0xB2, 0x0107);
    const RotationParams* p = rig.r->vdp2.rotation;
    EXPECT_TRUE(p[0].readXst && p[0].readYst && p[0].readKa);
    EXPECT_TRUE(p[1].readXst);
    EXPECT_FALSE(p[1].readYst || p[1].readKa);
    rig.Reg(0x20, 0x0001);  // another write decodes again but keeps them
    EXPECT_TRUE(p[0].readKa);
}

TEST(RendererHub, TheSinkReceivesTheDisplaySize) {
    VideoRig rig;
    u32 w = 0, h = 0, alpha = 0;
    rig.r->pictureSink = [&](u32* pixels, u32 width, u32 height) {
        w = width;
        h = height;
        // Rows follow each other without gaps, so this is the last dot of the display and not of
        // the buffer.
        alpha = pixels[width * height - 1] >> 24;
    };
    rig.r->picture[320 * 224 - 1] = 0x00123456;
    rig.r->SetResolution(320, 224, false);
    // The dot is written again after SetResolution, with a top byte of 0, so the 0xFF the sink
    // sees cannot be left over from the resolution change.
    rig.r->picture[320 * 224 - 1] = 0x00123456;
    rig.r->EndFrame();
    EXPECT_EQ(rig.r->picture.size(), 704u * 512u);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 224u);
    EXPECT_EQ(alpha, 0xFFu);
    EXPECT_EQ(rig.r->frames, 1u);
}

TEST(RendererHub, BorderColourPaintsTheResolutionChange) {
    VideoRig rig;
    rig.Vram16(0x100, 0x801F);  // red
    rig.Reg(0xAE, 0x0080);      // back table at byte 0x100
    rig.Reg(0x00, 0x8100);
    rig.r->LatchDisplayMode();
    // Preparing a line is what reads the back table into backColour, so it has to come before the
    // resolution change that paints with it.
    rig.r->LayersPrepareLine(0);
    // Each 5-bit channel moves up by three, 0x1F to 0xF8, and bit 15 of the word lands in bit 31.
    // The picture below holds the same colour with its top byte forced to 0xFF.
    EXPECT_EQ(rig.r->backColour, 0x800000F8u);
    rig.r->SetResolution(352, 240, false);
    EXPECT_EQ(rig.r->picture[0], 0xFF0000F8u);
    EXPECT_EQ(rig.r->picture[352 * 240 - 1], 0xFF0000F8u);
}

TEST(RendererHub, DrawingPassInModeOffIsRecorded) {
    VideoRig rig(Renderer::Mode::Off);
    // A command at 0x7FFE0 has its word 15 at 0x7FFE0 + 30 = 0x7FFFE, the last word of VRAM. For
    // the later command at 0x7FFFE, word 1 would lie at 0x80000 and so comes from address 0.
    rig.Vdp1Vram16(0x7FFFE, 0xABCD);
    rig.Vdp1Vram16(0x00000, 0x1234);
    rig.r->BeginDrawing();
    rig.r->DrawCommand(0x7FFE0);
    EXPECT_TRUE(rig.r->drawing);
    rig.r->EndDrawing();
    EXPECT_FALSE(rig.r->drawing);
    EXPECT_EQ(rig.r->vdp1Draws, 1u);
    // EndDrawing makes the finished pass available in lastCommands; during a pass its records are
    // read from commands, as below.
    ASSERT_EQ(rig.r->lastCommands.size(), 1u);
    EXPECT_EQ(rig.r->lastCommands[0].words[15], 0xABCD);
    rig.r->BeginDrawing();
    rig.r->DrawCommand(0x7FFFE);  // wraps to the start of VRAM
    EXPECT_EQ(rig.r->commands[0].words[1], 0x1234);
    testing::internal::CaptureStderr();
    // In this mode the report prints nothing, even though a pass has been counted.
    rig.r->Report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(RendererHub, SwapLatchesTheEraseValuesInEveryMode) {
    VideoRig rig(Renderer::Mode::Off);
    rig.r->WriteVdp1Reg(0x06, 0x7FFF);
    // The upper seven bits give x in units of 8 and the lower nine give y: 0x0A05 >> 9 is 5, hence
    // 40, and 0x0A05 & 0x1FF is 5.
    rig.r->WriteVdp1Reg(0x08, 0x0A05);  // x1 = 5 × 8, y1 = 5
    rig.r->WriteVdp1Reg(0x0A, 0xFFFF);  // x3 = 127 × 8, y3 = 511
    rig.r->SwapFramebuffer();
    // The displayed buffer is 1 after reset, so the first swap shows buffer 0.
    EXPECT_EQ(rig.r->displayedBuffer, 0u);
    const u16 latch[5] = {0x7FFF, 40, 5, 1016, 511};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.r->eraseLatch[i], latch[i]) << i;
}

TEST(RendererHub, ReportListsTheMissedLines) {
    VideoRig rig;
    rig.r->frames = 3;
    rig.r->vdp1Draws = 2;
    // The index picks the name printed: 1 is RBG0 and 6 the composition. Entries left at 0 get no
    // line, which the exact comparison below confirms.
    rig.r->missedLines[1] = 5;
    rig.r->missedLines[6] = 7;
    testing::internal::CaptureStderr();
    rig.r->Report();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "video: 3 frames, the VDP1 drew 2 times\n"
              "video: RBG0: 5 lines drawn without something they ask for\n"
              "video: composition (colour calculation): 7 lines drawn without something they ask for\n");
}

// The diagnostics read their variables once per process: each runs in a
// process of its own.
std::string Escaped(const std::string& s) {
    // Death tests match stderr against a regular expression, so brackets, dots and bars in the
    // expected text need a backslash: (0,0) becomes \(0,0\).
    std::string out;
    for (char c : s) {
        if (std::string("\\.^$|()[]*+?{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Writes consecutive 16-bit words from byte address at. Words not listed keep what VRAM held.
void Command(VideoRig& rig, u32 at, std::initializer_list<u16> words) {
    u32 i = 0;
    for (u16 w : words) rig.Vdp1Vram16(at + 2 * i++, w);
}

TEST(RendererHubDiagnostics, DumpListsTheChosenPass) {
    // The threadsafe style runs the test binary anew for the child, so a variable already read in
    // the parent process has no effect there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected =
        "cmd 00000 type 0 mode 0088 colr 0010 src 00400 size 16x8 A 10,-20 B 0,0 C 0,0 D 0,0\n"
        "cmd 00040 type 9: 0,0 319,223\n";
    // The variable is set before the rig exists and picks pass 0, so the second pass must print
    // nothing; the anchors reject any extra line. The command at 0x20 is recorded but not listed.
    // In the first line, source 0x0080 x 8 gives 00400, size 0x0208 gives 2 x 8 = 16 by 8, and
    // 0xFFEC is -20.
    EXPECT_EXIT(
        {
            setenv("MORVANE_VDP1_DUMP", "0", 1);
            VideoRig rig;
            Command(rig, 0x00, {0x0000, 0, 0x0088, 0x0010, 0x0080, 0x0208, 10, 0xFFEC});
            Command(rig, 0x20, {0x0002, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4});
            Command(rig, 0x40, {0x0009, 0, 0, 0, 0, 0, 0, 0, 0, 0, 319, 223});
            rig.r->BeginDrawing();
            for (u32 a : {0x00u, 0x20u, 0x40u}) rig.r->DrawCommand(a);
            rig.r->EndDrawing();
            rig.r->BeginDrawing();
            rig.r->DrawCommand(0x00);
            rig.r->EndDrawing();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^" + Escaped(expected) + "$");
}

TEST(RendererHubDiagnostics, InformationLineEveryFiveHundredPasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected =
        "vdp1: fb 512x256 8bit 0 rot 0 hdtv 0 DIE 0 DIL 0 swapmode 0 vbe 0 erase (0,0)-(0,0)=0000 sysclip 512,256 "
        "userclip 0,0-512,256 local 0,0 | 2 cmds, texels 128, max 16x8, coords x -4096..10 y -20..4095, vram writes "
        "while drawing 0, vdp2 320x224\n";
    // 999 passes stop just short of the second multiple of 500, so one line is expected. It
    // describes a single pass: 16 x 8 = 128 texels from the first command, and coordinates over
    // both. These are read as 13-bit signed numbers, so 0x1000 becomes -4096 while 0x0FFF stays
    // 4095.
    EXPECT_EXIT(
        {
            setenv("MORVANE_VDP1_INFO", "1", 1);
            VideoRig rig;
            Command(rig, 0x00, {0x0000, 0, 0, 0, 0, 0x0208, 10, 0xFFEC});
            Command(rig, 0x20, {0x0004, 0, 0, 0, 0, 0, 0x1000, 0, 0, 0x0FFF, 0, 0, 0, 0});
            for (int pass = 0; pass < 999; ++pass) {
                rig.r->BeginDrawing();
                rig.r->DrawCommand(0x00);
                rig.r->DrawCommand(0x20);
                rig.r->EndDrawing();
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^" + Escaped(expected) + "$");
}

}  // namespace
}  // namespace morvane::video
