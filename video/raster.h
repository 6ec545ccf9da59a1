// The VDP1 software rasterizer: draws sprites, polygons, lines and polylines
// into a framebuffer pixel by pixel as the console does, and erases it. It is
// handed everything it reads explicitly (VDP1 VRAM, the target framebuffer, the
// decoded registers, the clip windows and the local origin), so it runs apart
// from the renderer.
#pragma once

#include "machine/types.h"
#include "video/vdp1.h"

namespace morvane::video {

// Inclusive lower-right corner of the system clip window (upper-left is 0,0).
struct SystemClip {
    u16 x = 512;
    u16 y = 256;
};

// Inclusive user clip window.
struct UserClip {
    u16 x1 = 0;
    u16 y1 = 0;
    u16 x2 = 512;
    u16 y2 = 256;
};

// The drawing state the clip and local-coordinate commands change; it keeps
// its values across commands, passes and frames.
struct DrawState {
    SystemClip systemClip;
    UserClip userClip;
    CoordS32 localOrigin;
};

// The erase parameters as latched at a framebuffer swap.
struct EraseLatch {
    u16 color = 0;
    u16 x1 = 0;
    u16 y1 = 0;
    u16 x3 = 0;
    u16 y3 = 0;
};

// Where a line's steppers stood when it ended (the line walker's own check).
struct LineEnd {
    i32 x = 0;  // last position of the main walk
    i32 y = 0;
    i32 error = 0;
    u16 gouraud = 0;   // last Gouraud colour (bit 15 clear)
    u32 texel = 0;     // last texel index u of a textured line
    u32 endCodes = 0;  // end codes counted on a textured line
};

// The character a textured line reads.
struct Texture {
    u32 address = 0;  // byte address in VDP1 VRAM
    u32 width = 0;    // texels per row (0 is read as 1)
    u16 mode = 0;     // CMDPMOD
    u16 color = 0;    // CMDCOLR
    bool flipH = false;
};

class Raster {
  public:
    // vram: 512 KiB VDP1 VRAM; target: the 256 KiB framebuffer drawn into.
    // interlaceMode: VDP2 LSMD (3 = double density).
    Raster(const u8* vram, u8* target, const Vdp1Regs& regs, u8 interlaceMode, DrawState& state)
        : vram_(vram), target_(target), regs_(regs), interlaceMode_(interlaceMode), state_(state) {}

    // One command of any type (12-15 do nothing).
    void RasterCommand(const Command& command);
    // A four-cornered shape as a stack of lines from edge A-D to edge B-C.
    void RasterQuad(const Command& command, CoordS32 a, CoordS32 b, CoordS32 c, CoordS32 d, bool textured);
    // Both return true when a pixel of the line lay on the drawn side of the clips.
    bool RasterLine(CoordS32 from, CoordS32 to, u16 mode, u16 color, Color555 gouraudFrom, Color555 gouraudTo,
                    bool antiAlias);
    bool RasterTexturedLine(CoordS32 from, CoordS32 to, const Texture& texture, u32 row, Color555 gouraudFrom,
                            Color555 gouraudTo);

    LineEnd lineEnd;  // the last line's steppers
    // Every pixel through the general per-pixel tests and writes, and a
    // quad's edge colours and texel rows stepped line by line: the
    // reference the fast paths are tested against.
    bool generalPath = false;

  private:
    const u8* vram_;
    u8* target_;
    const Vdp1Regs& regs_;
    u8 interlaceMode_;
    DrawState& state_;
};

// Erases the erase area of `framebuffer` with the latched colour; budget 0
// writes the whole area, budget n at most n + 1 words. horizontalRes is VDP2
// HRESO, displayHeight the display's lines. Returns the words written.
u64 RasterErase(u8* framebuffer, const Vdp1Regs& regs, const EraseLatch& latch, u8 interlaceMode, u8 horizontalRes,
                u32 displayHeight, u64 budget);

}  // namespace morvane::video
