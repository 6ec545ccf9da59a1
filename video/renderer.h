// The renderer the machine owns: it is lent the video memories, receives every
// VDP register write and is driven at video timing. This is the part of it the
// machine relies on; drawing comes with the video subsystem.
#pragma once

#include <vector>

#include "machine/state.h"
#include "machine/types.h"

namespace morvane::video {

// The machine's video memories, in guest byte order.
struct Memory {
    u8* vdp1Ram;         // 512 KiB
    u8* framebuffer[2];  // 256 KiB each
    u8* vdp2Ram;         // 512 KiB
    u8* colorRam;        // 4 KiB
};

enum class Mode : u8 { Off, Software, Gpu };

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
    explicit Renderer(const Memory& memory);
    ~Renderer();

    void Reset(bool paint);
    void WriteVdp1Reg(u32 offset, u16 value);
    void WriteVdp2Reg(u32 offset, u16 value);
    void SetField(bool field);
    void SetResolution(u32 width, u32 height, bool exclusive);
    void LatchDisplayMode();
    void BeginFrame();
    void RenderLine(u32 line);
    void EndFrame();
    void BeginDrawing();
    void DrawCommand(u32 address);
    void EndDrawing();
    void EraseFramebuffer(u64 budget);
    void SwapFramebuffer();
    void Serialize(Archive& ar);

    Memory memory;
    Mode mode = Mode::Off;
    u32 displayedFramebuffer = 0;  // toggled only by SwapFramebuffer
    u8 colorRamMode = 0;           // RAMCTL bits 12-13 as last decoded
    bool field = false;
    u32 width = 320;
    u32 height = 224;
    bool exclusive = false;
    u16 vdp2Regs[256] = {};
    u16 displayMode = 0;         // decoded TVMD
    u16 latchedDisplayMode = 0;  // the copy the display uses
    u64 frames = 0;

    // When set, every call above from Reset to SwapFramebuffer is appended here.
    std::vector<RendererCall>* calls = nullptr;

private:
    void Note(RendererCall::Kind kind, u64 a = 0, u64 b = 0, u64 c = 0) {
        if (calls) [[unlikely]]
            calls->push_back({kind, a, b, c});
    }
};

}  // namespace morvane::video
