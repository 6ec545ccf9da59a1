/*
 * Turns the machine's VDP calls into pictures, handing the work to a software path or a GPU path,
 * or only keeping state when the renderer is off. Register writes go into raw and decoded copies,
 * which later line and command calls read. A frame runs from BeginFrame through RenderLine calls
 * to EndFrame, which hands the finished picture to the sink. A drawing pass runs from BeginDrawing
 * through DrawCommand calls to EndDrawing, which keeps its command list as the last finished one.
 * The machine's calls record themselves first, so a call log is complete even when the renderer is
 * off.
 */
#include "video/renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "machine/endian.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane::video {
namespace {

constexpr u32 kPicturePixels = 704 * 512;
constexpr u32 kOpaqueBlack = 0xFF000000;

// Sign-extends a 13-bit coordinate: the left shift moves bit 12 into the sign bit and drops bits
// 13-15, and the signed right shift copies it back down. 0x1FFF gives -1, 0x1000 gives -4096 and
// 0x0FFF gives 4095.
inline int Coord13(u16 v) {
    return int(u32(v) << 19) >> 19;
}

// MORVANE_VDP1_INFO: set or not, read once per run.
bool InfoWanted() {
    static const bool wanted = std::getenv("MORVANE_VDP1_INFO") != nullptr;
    return wanted;
}

// MORVANE_VDP1_DUMP: the number of the drawing pass to list, read once per run.
bool DumpPass(u64& pass) {
    // Text that does not start with a number parses as 0, which selects the first pass. The return
    // value tells that apart from an unset variable, where pass is also 0.
    static const char* text = std::getenv("MORVANE_VDP1_DUMP");
    static const u64 number = text ? std::strtoull(text, nullptr, 10) : 0;
    pass = number;
    return text != nullptr;
}

// Drawing passes closed by every renderer of the process, copies included.
u64 g_passes = 0;

}  // namespace

Renderer::Renderer(const Memory& m) : memory(m) {
    vdp2.ResetDefaults();  // not decoded until the machine's VDP reset
    for (std::vector<u8>& mask : windowMasks) mask.assign(kMinLineEntries, 0);
}

void Renderer::SetMode(Mode mode, std::function<void(u32*, u32, u32)> sink) {
    active = mode != Mode::Off;
    gpuMode = mode == Mode::Gpu;
    pictureSink = std::move(sink);
    // Turning the renderer on discards the previous picture; in mode Off the buffer is left as it
    // was.
    if (active) picture.assign(kPicturePixels, kOpaqueBlack);
    // Once per run (the shell sets the mode once): any C base, 0 when unset.
    const char* hide = std::getenv("MORVANE_HIDE_LAYERS");
    hiddenLayers = gpuMode && hide ? u32(std::strtoul(hide, nullptr, 0)) : 0;
}

// Puts registers, clips, local origin and command lists back to their start values. The display
// size, back colour, mode, sink and run counters stay, and the old picture stays too unless
// paintBlack is set.
void Renderer::Reset(bool paintBlack) {
    Note(RendererCall::kReset, paintBlack);
    if (paintBlack)
        for (u32& p : picture) p = kOpaqueBlack;
    commands.clear();
    lastCommands.clear();
    for (u16& r : vdp2Raw) r = 0;
    vdp2.ResetDefaults();
    vdp2.Decode(vdp2Raw);
    vdp1 = Vdp1Regs{};
    for (u16& e : eraseLatch) e = 0;
    systemClip = {512, 256};
    userClip = {0, 0, 512, 256};
    localOrigin = {0, 0};
    displayedBuffer = 1;
}

void Renderer::WriteVdp1Reg(u32 offset, u16 value) {
    Note(RendererCall::kWriteVdp1Reg, offset, value);
    vdp1.Write(offset, value);
}

void Renderer::WriteVdp2Reg(u32 offset, u16 value) {
    Note(RendererCall::kWriteVdp2Reg, offset, value);
    // The byte offset becomes a word index that wraps at 256 registers, so offsets 0x000 and 0x200
    // reach the same one.
    const u32 index = (offset / 2) & 0xFF;
    vdp2Raw[index] = value;
    vdp2.Decode(vdp2Raw);
    // A TVMD write can clear the latched display flag, never set it.
    if (index == vdp2::kTvmd && !vdp2.displayOn) vdp2.displayOnLatched = false;
    // The low byte serves rotation parameter set A and the high byte set B, with bits 0-2 of each
    // asking for Xst, Yst and KA. A value of 0x0402 sets readYst for A and readKa for B. These
    // flags are set here and not by the decode, so writes to other registers leave them alone.
    if (index == vdp2::kRprctl) {
        for (int s = 0; s < 2; ++s) {
            vdp2.rotation[s].readXst = (value >> (8 * s)) & 1;
            vdp2.rotation[s].readYst = (value >> (8 * s + 1)) & 1;
            vdp2.rotation[s].readKa = (value >> (8 * s + 2)) & 1;
        }
    }
}

void Renderer::SetField(bool field) {
    Note(RendererCall::kSetField, field);
    vdp2.currentField = field;
}

void Renderer::LatchDisplayMode() {
    Note(RendererCall::kLatchDisplayMode);
    vdp2.displayOnLatched = vdp2.displayOn;
    vdp2.borderColourModeLatched = vdp2.borderColourMode;
}

void Renderer::SetResolution(u32 w, u32 h, bool exclusive) {
    Note(RendererCall::kSetResolution, w, h, exclusive);
    width = w;
    height = h;
    exclusiveMonitor = exclusive;
    // The size is stored even when the renderer is off, since it is part of the saved state; only
    // the picture work is skipped.
    if (!active) return;
    const u64 pixels = u64(w) * h;
    // The buffer only grows, so after a switch to a smaller size its tail holds old pixels, and
    // users must go by width and height, not by picture.size().
    if (picture.size() < pixels) picture.resize(pixels);
    const u32 border = vdp2.borderColourMode ? (backColour | 0xFF000000) : kOpaqueBlack;
    for (u64 i = 0; i < pixels; ++i) picture[i] = border;
}

void Renderer::BeginFrame() {
    Note(RendererCall::kBeginFrame);
    LayersBeginFrame();
}

// The order matters: the layer lines must be prepared before either path combines them, and the
// finishing step comes after both.
void Renderer::RenderLine(u32 line) {
    Note(RendererCall::kRenderLine, line);
    if (!active) return;
    LayersBeforeLine();
    LayersPrepareLine(line);
    if (gpuMode)
        GpuLine(line);
    else
        ComposeLine(line);
    LayersFinishLine();
}

void Renderer::EndFrame() {
    Note(RendererCall::kEndFrame);
    if (!active) return;
    ++frames;
    if (gpuMode) {
        GpuEndFrame();
        return;
    }
    // Bounds the loops below by the buffer, in case it holds fewer pixels than the display size
    // asks for.
    const u64 pixels = std::min<u64>(u64(width) * height, picture.size());
    u32* p = picture.data();
    u64 i = 0;
#if defined(__SSE2__)
    // Sets the alpha byte of four pixels at a time with unaligned access. The scalar loop below
    // continues from the same i, taking the last 0-3 pixels, or the whole picture without SSE2.
    const __m128i alpha = _mm_set1_epi32(i32(kOpaqueBlack));
    for (; i + 4 <= pixels; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), alpha));
    }
#endif
    for (; i < pixels; ++i) p[i] |= kOpaqueBlack;
    if (pictureSink) pictureSink(picture.data(), width, height);
}

void Renderer::BeginDrawing() {
    Note(RendererCall::kBeginDrawing);
    commands.clear();
    drawing = true;
    if (gpuMode) Vdp1BeginDraw();
}

void Renderer::DrawCommand(u32 address) {
    Note(RendererCall::kDrawCommand, address);
    // The reference holds only until the next emplace_back, which may move the list, so the
    // command must be used up within this call.
    Command& c = commands.emplace_back();
    c.address = address;
    // The mask keeps each read on an even address inside the 512 KiB and wraps at the end: for a
    // command at 0x7FFF0, word 8 would lie at 0x80000 and is read from 0.
    for (u32 i = 0; i < 16; ++i) c.words[i] = LoadBe16(memory.vdp1Vram + ((address + 2 * i) & 0x7FFFE));
    // Mode Off only records the command.
    if (gpuMode)
        Vdp1Command(c);
    else if (active)
        RasterCommand(c);
}

void Renderer::EndDrawing() {
    Note(RendererCall::kEndDrawing);
    // Passes are counted only while the variable is set, and the summary comes out on every 500th.
    if (InfoWanted() && ++g_passes % 500 == 0) PrintDrawInfo();
    u64 pass = 0;
    // The comparison runs before vdp1Draws goes up, so passes are numbered from 0. Both printouts
    // read commands and must therefore come before the swap below.
    if (DumpPass(pass) && vdp1Draws == pass) DumpCommands();
    drawing = false;
    ++vdp1Draws;
    // Exchanges the two lists without copying. By the time Vdp1EndDraw runs, the finished pass is
    // in lastCommands, while commands holds the older one until BeginDrawing clears it.
    std::swap(commands, lastCommands);
    if (gpuMode) Vdp1EndDraw();
}

// The budget limits only the software erase; the GPU path does not receive it.
void Renderer::EraseFramebuffer(u64 budget) {
    Note(RendererCall::kEraseFramebuffer, budget);
    if (gpuMode)
        Vdp1Erase();
    else if (active)
        RasterErase(budget);
}

void Renderer::SwapFramebuffer() {
    Note(RendererCall::kSwapFramebuffer);
    // Freezes the erase colour and area as they stand at the swap, so later register writes do not
    // change the latched values. This happens before Vdp1Swap and before the displayed buffer
    // flips.
    eraseLatch[0] = vdp1.eraseColor;
    eraseLatch[1] = vdp1.eraseX1;
    eraseLatch[2] = vdp1.eraseY1;
    eraseLatch[3] = vdp1.eraseX3;
    eraseLatch[4] = vdp1.eraseY3;
    if (gpuMode) Vdp1Swap();
    displayedBuffer ^= 1;
}

void Renderer::PrintDrawInfo() const {
    unsigned long long texels = 0, maxW = 0, maxH = 0;
    // The starting values lie outside the 13-bit range, so the first vertex replaces them all. A
    // pass without vertices prints them unchanged, as 9999..-9999.
    int x0 = 9999, x1 = -9999, y0 = 9999, y1 = -9999;
    for (const Command& c : commands) {
        const u32 type = c.words[0] & 0xF;
        if ((type & 0xC) == 0) {
            // The size word holds the width in units of 8 texels above the height: 0x0420 means 32
            // x 32.
            const unsigned long long w = ((c.words[5] >> 8) & 0x3F) * 8, h = c.words[5] & 0xFF;
            texels += w * h;
            if (w > maxW) maxW = w;
            if (h > maxH) maxH = h;
        }
        if (type & 8) continue;
        // Type 0 contributes just the vertex in words 6 and 7, the other types below 8 four pairs
        // from words 6-13. The local origin is not added, so the printed range is in command
        // coordinates.
        const int vertices = type == 0 ? 1 : 4;
        for (int v = 0; v < vertices; ++v) {
            const int x = Coord13(c.words[6 + 2 * v]), y = Coord13(c.words[7 + 2 * v]);
            if (x < x0) x0 = x;
            if (x > x1) x1 = x;
            if (y < y0) y0 = y;
            if (y > y1) y1 = y;
        }
    }
    std::fprintf(stderr,
                 "vdp1: fb %ux%u 8bit %d rot %d hdtv %d DIE %d DIL %d swapmode %d vbe %d erase (%u,%u)-(%u,%u)=%04X "
                 "sysclip %d,%d userclip %d,%d-%d,%d local %d,%d | %zu cmds, texels %llu, max %llux%llu, coords x "
                 "%d..%d y %d..%d, vram writes while drawing %llu, vdp2 %ux%u\n",
                 vdp1.width, vdp1.height, int(vdp1.eightBit), int(vdp1.rotation), int(vdp1.hdtv),
                 int(vdp1.doubleInterlace), int(vdp1.drawInterlaceLine), int(vdp1.frameChangeMode),
                 int(vdp1.vblankErase), unsigned(vdp1.eraseX1), unsigned(vdp1.eraseY1), unsigned(vdp1.eraseX3),
                 unsigned(vdp1.eraseY3), unsigned(vdp1.eraseColor), int(systemClip.x), int(systemClip.y),
                 int(userClip.x1), int(userClip.y1), int(userClip.x2), int(userClip.y2), int(localOrigin.x),
                 int(localOrigin.y), commands.size(), texels, maxW, maxH, x0, x1, y0, y1,
                 (unsigned long long)vdp1WritesWhileDrawing, width, height);
}

// Lists the pass one line per command, leaving out types 2 and 4. Coordinates appear as full
// signed 16-bit words, without the 13-bit folding of PrintDrawInfo.
void Renderer::DumpCommands() const {
    for (const Command& c : commands) {
        const u32 type = c.words[0] & 0xF;
        const u16* w = c.words;
        if (type >= 8) {
            std::fprintf(stderr, "cmd %05X type %X: %d,%d %d,%d\n", c.address, type, int(i16(w[6])), int(i16(w[7])),
                         int(i16(w[10])), int(i16(w[11])));
        } else if (type != 2 && type != 4) {
            std::fprintf(
                stderr, "cmd %05X type %X mode %04X colr %04X src %05X size %ux%u A %d,%d B %d,%d C %d,%d D %d,%d\n",
                c.address, type, unsigned(w[2]), unsigned(w[3]), unsigned(w[4]) * 8, unsigned((w[5] >> 8) & 0x3F) * 8,
                unsigned(w[5] & 0xFF), int(i16(w[6])), int(i16(w[7])), int(i16(w[8])), int(i16(w[9])), int(i16(w[10])),
                int(i16(w[11])), int(i16(w[12])), int(i16(w[13])));
        }
    }
}

void Renderer::Report() const {
    if (!active) return;
    std::fprintf(stderr, "video: %llu frames, the VDP1 drew %llu times\n", (unsigned long long)frames,
                 (unsigned long long)vdp1Draws);
    if (gpuMode) {
        if (frame.notOnGpu)
            std::fprintf(stderr,
                         "video: %llu VDP1 commands in a drawing mode not done on the GPU (shadow, half transparency, "
                         "MSB on)\n",
                         (unsigned long long)frame.notOnGpu);
        return;
    }
    // The labels follow the index order of missedLines: the six Layer values, then kComposition.
    static constexpr const char* kLabels[7] = {
        "sprites (framebuffer rotation)", "RBG0", "NBG0", "NBG1", "NBG2", "NBG3", "composition (colour calculation)"};
    for (int i = 0; i < 7; ++i)
        if (missedLines[i])
            std::fprintf(stderr, "video: %s: %llu lines drawn without something they ask for\n", kLabels[i],
                         (unsigned long long)missedLines[i]);
}

}  // namespace morvane::video
