// The renderer the machine owns: the whole video side of the console in one
// value. It is lent the video memories, receives every VDP register write and
// is driven at video timing; finished pictures leave through the sinks.
#pragma once

#include <functional>
#include <vector>

#include "common/game_line_split.h"
#include "machine/state.h"
#include "machine/types.h"
#include "video/colour_table.h"
#include "video/frame.h"
#include "video/layers.h"
#include "video/regs.h"
#include "video/rotation.h"
#include "video/vdp1_regs.h"

namespace morvane::video {

// The machine's video memories, in guest byte order; never owned.
struct Memory {
    u8* vdp1Vram;         // 512 KiB
    u8* framebuffers[2];  // 256 KiB each
    u8* vdp2Vram;         // 512 KiB
    u8* colourRam;        // 4 KiB
};

// One call the machine made into the renderer, with its arguments (a test aid).
struct RendererCall {
    enum Kind : u8 {
        kReset,
        kWriteVdp1Reg,
        kWriteVdp2Reg,
        kSetField,
        kSetResolution,
        kLatchDisplayMode,
        kBeginFrame,
        kRenderLine,
        kEndFrame,
        kBeginDrawing,
        kDrawCommand,
        kEndDrawing,
        kEraseFramebuffer,
        kSwapFramebuffer,
    };
    Kind kind;
    u64 a = 0;
    u64 b = 0;
    u64 c = 0;
};

class Renderer {
  public:
    enum class Mode : u8 { Off = 0, Software = 1, Gpu = 3 };
    using LayerLine = video::LayerLine;
    using Rotation = video::Rotation;
    // Layer order of layerLines, windowMasks and missedLines.
    enum Layer : u32 { kSprite, kRbg0, kNbg0, kNbg1, kNbg2, kNbg3 };
    static constexpr u32 kRotationWindow = 6;  // windowMasks: the rotation-parameter window
    static constexpr u32 kComposition = 6;     // missedLines: colour calculation

    explicit Renderer(const Memory& memory);

    // The shell's calls.
    void SetMode(Mode mode, std::function<void(u32*, u32, u32)> sink);
    void Report() const;

    // The machine's calls.
    void Reset(bool paintBlack);
    void WriteVdp1Reg(u32 offset, u16 value);
    void WriteVdp2Reg(u32 offset, u16 value);
    void SetField(bool field);
    void LatchDisplayMode();
    void SetResolution(u32 width, u32 height, bool exclusiveMonitor);
    void BeginFrame();
    void RenderLine(u32 line);
    void EndFrame();
    void BeginDrawing();
    void DrawCommand(u32 address);
    void EndDrawing();
    void EraseFramebuffer(u64 budget);
    void SwapFramebuffer();
    void Serialize(Archive& archive);

    // Layer pass (layers.cpp).
    void Colors(u32* out) const;
    void LayersBeginFrame();
    void LayersBeforeLine();
    void LayersPrepareLine(u32 line);
    void LayersFinishLine();
    bool NormalLine(u32 index, i32 yOffset);
    void WindowLines(u32 row);
    void SpriteWindowLine(u32 row);
    template <int N>
    void WindowLine(u32 row, const WindowSet<N>& set, std::vector<u8>& mask);
    // Rotation screen (rotation.cpp).
    void RotationParameters(u32 line);
    bool Coefficient(const RotationParams& params, u32 ka, bool lineRead, i32& value, bool& transparent) const;
    bool RotationLine();
    bool FloorLine(float* out);
    // The floor settings of the frame record (any record with the floor fields).
    template <class FrameRecord>
    void FloorSettings(FrameRecord& frame) const;

    // VDP1 in software (vdp1.cpp): one command, and the erase of the displayed framebuffer.
    void RasterCommand(const Command& command);
    void RasterErase(u64 budget);
    // Sprite layer and line composition in software (compose.cpp).
    bool SpriteLine(u32 line);
    void ComposeLine(u32 line);

    // GPU mode, VDP2 side (gpu_frame.cpp): one display line, one row of all
    // layers, the widescreen line splits of an NBG row, the frame end.
    void GpuLine(u32 line);
    void GpuRow(u32 row, u32 line, bool otherField);
    void SplitLine(u32 layer, u32 row, u32* values) const;
    // Takes the game's line splits, leaving out rules that cannot fit a row
    // (wrong layer, empty rows, keepLeft past rightFrom, rightFrom past the
    // widest display); returns how many were left out.
    u32 SetLineSplits(const std::vector<LineSplit>& splits);
    void GpuEndFrame();
    // GPU mode, VDP1 side (vdp1_gpu.cpp): commands to quads, and the frame's
    // erase, swap and draw events.
    void Vdp1Command(const Command& command);
    void Vdp1AddQuad(const Command& command, const int corners[4][2], u16 flags, const u16* gouraud);
    void Vdp1AddLine(const Command& command, const int* from, const int* to, u16 gouraudFrom, u16 gouraudTo);
    void Vdp1FinishQuad(Quad& quad, const Command& command, u16 flags, const u16* gouraud);
    // Moves a finished quad right by the widescreen margin, widening its clip.
    void Vdp1Widen(Quad& quad) const;
    void Vdp1Fold(Quad& quad) const;
    // Folds, cuts at the framebuffer's wrap, widens and appends a quad.
    void Vdp1Place(Quad& quad);
    bool Vdp1HalfColumns() const;
    // Sprite texels across the display (the sprite texture's width without
    // its margins), and the widescreen margin in texels: the row margin over
    // the row dots one texel covers.
    u32 Vdp1Columns() const;
    u32 Vdp1Margin() const;
    void Vdp1Erase();
    void Vdp1Swap();
    void Vdp1BeginDraw();
    void Vdp1EndDraw();
    // The GPU work queued for the frame under way is dropped (a state load).
    void DropGpuWork();

    // Dots of a layer line: the display width plus both margins (GPU mode).
    u32 LineDots() const;
    // The margin in layer-line dots (0 outside GPU mode), clamped.
    u32 MarginDots() const;

    // 1. Memory views.
    Memory memory;
    // 2. Raw VDP2 registers by byte offset / 2.
    u16 vdp2Raw[256] = {};
    // 3. Decoded VDP1 registers and the erase values latched at each swap.
    Vdp1Regs vdp1{};
    u16 eraseLatch[5] = {};  // colour, x1, y1, x3, y3
    // 4. Decoded VDP2 registers.
    Vdp2Regs vdp2{};
    // 5. VDP1 drawing state.
    struct {
        u16 x = 512, y = 256;
    } systemClip;
    struct {
        u16 x1 = 0, y1 = 0, x2 = 512, y2 = 256;
    } userClip;
    struct {
        i32 x = 0, y = 0;
    } localOrigin;
    u32 displayedBuffer = 1;  // bit 0: the VDP1 framebuffer being displayed
    // 6. The drawing pass under way and the last finished one.
    std::vector<Command> commands;
    std::vector<Command> lastCommands;
    // 7.-8.
    bool drawing = false;
    u64 vdp1Draws = 0;
    u64 vdp1WritesWhileDrawing = 0;
    // 9. The framebuffer the software command under way draws into.
    u8* drawTarget = nullptr;
    // 10.-12. GPU mode: the frame sink, the frame record being filled, the
    // arrays it points into and the switches the shell sets.
    bool gpuMode = false;
    FrameSink frameSink;
    Frame frame;
    std::vector<u32> gpuLayerRows[5];  // RBG0, NBG0-NBG3: rows x rowWidth
    std::vector<u8> gpuWindowRows;     // rows x rowWidth
    u32 gpuRowWidth = 0;               // the size the row arrays were made for
    u32 gpuRows = 0;
    std::vector<u32> gpuBackColours = std::vector<u32>(kFrameBackColours);
    std::vector<u32> gpuColours = std::vector<u32>(kFrameColours);
    std::vector<float> gpuFloorLines = std::vector<float>(kFrameFloorLines * kFloorLineFloats);
    std::vector<u8> gpuVdp2Vram;
    // MORVANE_HIDE_LAYERS as SetMode read it: bit 1 hides RBG0's rows, bits
    // 2-5 those of NBG0-NBG3.
    u32 hiddenLayers = 0;
    bool floorOn = true;              // false: no floor lines (RBG0 drawn as rows)
    bool interlaceBothFields = true;  // false: only the current field's rows
    // Distinct VDP1 VRAM snapshots one frame may hold; later draws share the
    // last one. Passes that did so, over the run.
    static constexpr u32 kMaxSnapshots = 64;
    u64 sharedPastCap = 0;
    u32 snapshotsSharedThisFrame = 0;
    // 13. Layer lines: sprite, RBG0, NBG0-NBG3.
    LayerLine layerLines[6];
    // 14. Layer pass state: NBG0-NBG3 scroll, name caches of NBG0-NBG3 and of
    // rotation parameters A and B, and the two rotation parameter lines.
    LayerScroll layerScroll[4] = {};
    NameCache nameCache[6];
    Rotation rotation[2];
    // Colour RAM as colours, checked once per line by the layers that read it.
    ColourTable colourTable;
    // 15. Window masks (1 = masked): sprite, RBG0, NBG0-NBG3, rotation parameters.
    std::vector<u8> windowMasks[7];
    // 16.-17. Widescreen: margin in 320-dot units, the game's line splits.
    u32 widescreenMargin = 0;
    std::vector<LineSplit> lineSplits;
    // 18.-20.
    u32 width = 320;
    u32 height = 224;
    u32 backColour = 0;
    u64 missedLines[7] = {};
    // 21. The sprite line of the current line: colour, priority, kind, sprite-window bit.
    std::vector<u32> spriteColour;
    std::vector<u8> spritePriority;
    std::vector<u8> spriteKind;
    std::vector<u8> spriteWindowBits;
    // 22.-25.
    bool active = false;
    bool exclusiveMonitor = false;
    std::function<void(u32*, u32, u32)> pictureSink;
    std::vector<u32> picture;
    u64 frames = 0;

    // Test aid: NBG cell lines take the per-dot rule even where the per-cell
    // path applies, and RBG0 lines the general per-dot loop with both
    // parameter tables computed even where one table serves the line.
    bool perDotLayers = false;
    // When set, every machine call from Reset to SwapFramebuffer is appended here.
    std::vector<RendererCall>* calls = nullptr;

  private:
    void Note(RendererCall::Kind kind, u64 a = 0, u64 b = 0, u64 c = 0) {
        if (calls) [[unlikely]]
            calls->push_back({kind, a, b, c});
    }
    // Grows the layer lines and masks to n entries (never shrinks).
    void SizeLines(u32 n);
    void PrintDrawInfo() const;
    void DumpCommands() const;
};

template <class FrameRecord>
void Renderer::FloorSettings(FrameRecord& f) const {
    const LayerRegs& l = vdp2.rbg0;
    const RotationParams& a = vdp2.rotation[0];
    for (int j = 0; j < 16; ++j) f.floorPlanes[j] = vdp2.rotationPlanes[0][j];
    f.floorCellSize = l.characterSize != 0;
    f.floorTwoWordNames = l.twoWordNames;
    f.floorSupplementMode = l.characterSupplementMode;
    f.floor256Colours = l.colourCount == 1;
    f.floorTransparency = l.zeroTransparent;
    f.floorPerCharacterPriority = l.specialPriorityMode == 1;
    f.floorSpecialBit = l.specialPriority;
    f.floorScreenOver = a.overMode == 0 ? 0 : a.overMode == 3 ? 2 : 1;
    f.floorPlaneWidth = u8(a.planeWide);
    f.floorPlaneHeight = u8(a.planeTall);
    f.floorPriority = l.priorityNumber;
    u8 banks = 0;
    for (int b = 0; b < 4; ++b) banks |= u8((l.pnRead[b] ? 1 : 0) << b | (l.cgRead[b] ? 1 : 0) << (4 + b));
    f.floorBanks = banks;
    f.floorColourBase = l.colourBase;
    f.floorCharacterBits = l.characterBits;
    f.floorPaletteBits = l.paletteBits;
}

}  // namespace morvane::video
