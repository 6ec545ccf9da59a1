// GPU mode, VDP1 side: each drawing command becomes a quad in framebuffer
// pixels, and the frame's erases, swaps and draws become events over those
// quads, each draw with the VDP1 VRAM it read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "machine/endian.h"
#include "video/gpu_plan.h"
#include "video/renderer.h"
#include "video/vdp1.h"

namespace morvane::video {
namespace {

constexpr u16 kMaxQuadLines = 16383;

// Where a corner lands on a pixel edge: away from the centre, or by its
// fixed place in the shape when it sits on the centre.
float Edge(float v, float centre, float fixed) {
    if (v <= centre - 0.01f) return v;
    if (v >= centre + 0.01f) return v + 1.0f;
    return v + 0.5f + fixed;
}

}  // namespace

void Renderer::Vdp1Command(const Command& command) {
    const u16* w = command.words;
    const u32 type = w[kCmdCtrl] & 0xF;
    if (type >= 8) {
        // Clip and local-coordinate commands change the drawing state only,
        // exactly as in software.
        if (type < 12) RasterCommand(command);
        return;
    }
    if (!vdp2.layerShown[kSprite]) return;
    int v[4][2];
    for (u32 i = 0; i < 4; ++i) {
        v[i][0] = SignExtend13(w[kCmdXA + 2 * i]) + localOrigin.x;
        v[i][1] = SignExtend13(w[kCmdYA + 2 * i]) + localOrigin.y;
    }
    u16 g[4] = {};
    const bool shaded = (w[kCmdPmod] >> 2) & 1;
    if (shaded)
        for (u32 i = 0; i < 4; ++i) g[i] = LoadBe16(memory.vdp1Vram + ((u32(w[kCmdGrda]) * 8 + 2 * i) & 0x7FFFE));
    const u16 flips = u16((w[kCmdCtrl] >> 3) & 6);
    switch (type) {
        case 0: {
            int width = ((w[kCmdSize] >> 8) & 0x3F) * 8, height = w[kCmdSize] & 0xFF;
            if (!width) width = 1;
            if (!height) height = 1;
            const int x0 = v[0][0], y0 = v[0][1], x1 = x0 + width - 1, y1 = y0 + height - 1;
            const int corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            Vdp1AddQuad(command, corners, flips, shaded ? g : nullptr);
            break;
        }
        case 1: {
            auto span = [](u32 zoom, int at, int size, int other, int& lo, int& hi) {
                switch (zoom) {
                    case 0: lo = at, hi = other; break;
                    case 1: lo = at, hi = at + size; break;
                    case 2: lo = at - (size >> 1), hi = at + ((size + 1) >> 1); break;
                    default: lo = at - size, hi = at; break;
                }
            };
            int x0, x1, y0, y1;
            span((w[kCmdCtrl] >> 8) & 3, v[0][0], SignExtend13(w[kCmdXB]), v[2][0], x0, x1);
            span((w[kCmdCtrl] >> 10) & 3, v[0][1], SignExtend13(w[kCmdYB]), v[2][1], y0, y1);
            const int corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            Vdp1AddQuad(command, corners, flips, shaded ? g : nullptr);
            break;
        }
        case 2:
        case 3: Vdp1AddQuad(command, v, flips, shaded ? g : nullptr); break;
        case 4: Vdp1AddQuad(command, v, kQuadUntextured, shaded ? g : nullptr); break;
        case 6: Vdp1AddLine(command, v[0], v[1], g[0], g[1]); break;
        default:
            for (u32 i = 0; i < 4; ++i) Vdp1AddLine(command, v[i], v[(i + 1) & 3], g[i], g[(i + 1) & 3]);
            break;
    }
}

void Renderer::Vdp1AddQuad(const Command& command, const int corners[4][2], u16 flags, const u16* gouraud) {
    const int m = int(Vdp1Margin());
    bool left = true, right = true, above = true, below = true;
    for (u32 i = 0; i < 4; ++i) {
        left &= corners[i][0] < -m;
        right &= corners[i][0] > int(systemClip.x) + m;
        above &= corners[i][1] < 0;
        below &= corners[i][1] > int(systemClip.y);
    }
    if (left || right || above || below) return;

    Quad q;
    const float cx = float(corners[0][0] + corners[1][0] + corners[2][0] + corners[3][0]) / 4.0f;
    const float cy = float(corners[0][1] + corners[1][1] + corners[2][1] + corners[3][1]) / 4.0f;
    static constexpr float kFixed[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (u32 i = 0; i < 4; ++i) {
        q.corners[i].x = Edge(float(corners[i][0]), cx, kFixed[i][0]);
        q.corners[i].y = Edge(float(corners[i][1]), cy, kFixed[i][1]);
    }
    Vdp1FinishQuad(q, command, flags, gouraud);
    const int spans[4] = {corners[3][0] - corners[0][0], corners[3][1] - corners[0][1], corners[2][0] - corners[1][0],
                          corners[2][1] - corners[1][1]};
    int longest = 0;
    for (int s : spans) longest = std::max(longest, std::abs(s));
    q.lines = u16(std::min(longest + 1, int(kMaxQuadLines)));
    Vdp1Place(q);
}

void Renderer::Vdp1AddLine(const Command& command, const int* from, const int* to, u16 gouraudFrom, u16 gouraudTo) {
    const float c0x = float(from[0]) + 0.5f, c0y = float(from[1]) + 0.5f;
    const float c1x = float(to[0]) + 0.5f, c1y = float(to[1]) + 0.5f;
    const float dx = float(to[0] - from[0]), dy = float(to[1] - from[1]);
    const float length = std::sqrt(dx * dx + dy * dy);
    float ux = 1, uy = 0;
    if (length >= 0.01f) ux = dx / length, uy = dy / length;
    const float hx = ux / 2, hy = uy / 2, nx = -uy / 2, ny = ux / 2;
    Quad q;
    q.corners[0] = {c0x - hx - nx, c0y - hy - ny};
    q.corners[1] = {c1x + hx - nx, c1y + hy - ny};
    q.corners[2] = {c1x + hx + nx, c1y + hy + ny};
    q.corners[3] = {c0x - hx + nx, c0y - hy + ny};
    const u16 gouraud[4] = {gouraudFrom, gouraudTo, gouraudTo, gouraudFrom};
    Vdp1FinishQuad(q, command, kQuadUntextured, gouraud);
    Vdp1Place(q);
}

void Renderer::Vdp1Place(Quad& q) {
    Vdp1Fold(q);
    // The framebuffer's rows in the quad's units: 8-bit pixels folded in
    // pairs make half as many texels; rows fill 256 KiB.
    const u32 bytesPerPixel = vdp1.eightBit ? 1 : 2;
    const u32 rowLength = std::max<u32>(vdp1.width, 1);
    const u32 rowCount = (256u << 10) / (rowLength * bytesPerPixel);
    Quad pieces[kMaxWrapPieces];
    const u32 n = WrapPieces(q, float(Vdp1HalfColumns() ? rowLength / 2 : rowLength), float(rowCount), pieces);
    Vdp1Widen(pieces[0]);
    frame.quads.push_back(pieces[0]);
    const float m = float(Vdp1Margin());
    for (u32 i = 1; i < n; ++i) {
        // A wrapped part lands where the framebuffer holds it: it moves with
        // the picture, but its clip is not widened into the margins.
        Quad& p = pieces[i];
        for (Quad::Corner& c : p.corners) c.x += m;
        p.clip[0] += m;
        p.clip[2] += m;
        if (p.clipOut[2] > p.clipOut[0]) {
            p.clipOut[0] += m;
            p.clipOut[2] += m;
        }
        frame.quads.push_back(p);
    }
}

void Renderer::Vdp1FinishQuad(Quad& q, const Command& command, u16 flags, const u16* gouraud) {
    const u16* w = command.words;
    const u16 mode = w[kCmdPmod];
    const float sx = float(systemClip.x) + 1, sy = float(systemClip.y) + 1;
    q.clip[0] = 0;
    q.clip[1] = 0;
    q.clip[2] = sx;
    q.clip[3] = sy;
    std::fill(q.clipOut, q.clipOut + 4, 0.0f);
    if (mode & 0x400) {
        const float x1 = userClip.x1, y1 = userClip.y1, x2 = float(userClip.x2) + 1, y2 = float(userClip.y2) + 1;
        if (mode & 0x200) {
            q.clipOut[0] = x1;
            q.clipOut[1] = y1;
            q.clipOut[2] = x2;
            q.clipOut[3] = y2;
        } else {
            q.clip[0] = x1;
            q.clip[1] = y1;
            q.clip[2] = std::min(x2, sx);
            q.clip[3] = std::min(y2, sy);
        }
    }
    u32 address = u32(w[kCmdSrca]) * 8;
    if (((mode >> 3) & 7) == 5) address &= ~15u;
    q.address = address;
    q.width = u16(((w[kCmdSize] >> 8) & 0x3F) * 8);
    q.height = u16(w[kCmdSize] & 0xFF);
    q.color = w[kCmdColr];
    q.mode = mode;
    q.flags = u16(flags | (vdp1.evenOdd ? kQuadEvenOdd : 0));
    q.lines = 1;
    for (u32 i = 0; i < 4; ++i) q.gouraud[i] = gouraud ? gouraud[i] : 0;
    if ((mode & 0x8000) || (mode & 1)) ++frame.notOnGpu;
}

bool Renderer::Vdp1HalfColumns() const {
    // The sprite layer shows every other byte of an 8-bit framebuffer in the
    // 320- and 352-dot modes.
    return vdp1.eightBit && !vdp1.hdtv && !(vdp2.horizontalRes & 6);
}

u32 Renderer::Vdp1Columns() const {
    // 16-bit pixels in the hi-res modes (not HDTV) each cover two dots; the
    // exclusive-monitor modes show half their dots' count. 8-bit pixels at
    // 320/352 dots are folded in pairs, one texel per dot.
    const u32 hres = vdp2.horizontalRes;
    const bool wordPixels = !vdp1.eightBit && !vdp1.hdtv;
    const u32 shift = wordPixels && (hres == 2 || hres == 3) ? 1 : (hres >> 2) & 1;
    return width >> shift;
}

u32 Renderer::Vdp1Margin() const {
    const u32 m = std::min(widescreenMargin, kMaxWidescreenMargin);
    return Vdp1Columns() > 352 ? 2 * m : m;
}

void Renderer::Vdp1Fold(Quad& q) const {
    // Quads are drawn in the sprite texture's units: framebuffer rows with
    // DIE (the software rasterizer puts line y on row y >> 1, in double
    // density only the lines of the DIL parity) and display dots for 8-bit
    // pixels at 320/352 dots. The GPU picks the line or pixel a texel keeps
    // at scale 1.
    if (vdp1.doubleInterlace) {
        for (Quad::Corner& c : q.corners) c.y *= 0.5f;
        q.clip[1] *= 0.5f;
        q.clip[3] *= 0.5f;
        q.clipOut[1] *= 0.5f;
        q.clipOut[3] *= 0.5f;
        const bool odd = vdp2.interlaceMode != 3 || vdp1.drawInterlaceLine;
        q.flags = u16(q.flags | kQuadHalfRows | (odd ? kQuadOddLines : 0));
    }
    if (Vdp1HalfColumns()) {
        for (Quad::Corner& c : q.corners) c.x *= 0.5f;
        q.clip[0] *= 0.5f;
        q.clip[2] *= 0.5f;
        q.clipOut[0] *= 0.5f;
        q.clipOut[2] *= 0.5f;
        q.flags = u16(q.flags | kQuadHalfColumns);
    }
    if (vdp1.eightBit) q.flags = u16(q.flags | kQuadEightBit);
}

void Renderer::Vdp1Widen(Quad& q) const {
    const u32 margin = Vdp1Margin();
    if (margin == 0) return;
    const float m = float(margin);
    const float w = float(Vdp1Columns());
    for (Quad::Corner& c : q.corners) c.x += m;
    if (q.clip[0] > 0) q.clip[0] += m;
    q.clip[2] = q.clip[2] >= w ? w + 2 * m : q.clip[2] + m;
    if (q.clipOut[2] > q.clipOut[0]) {
        q.clipOut[0] += m;
        q.clipOut[2] += m;
    }
}

void Renderer::Vdp1Erase() {
    const u32 limit = (vdp2.horizontalRes & 1) ? 428 : 400;
    const u32 x0 = std::min<u32>(eraseLatch[1], limit), x1 = std::min<u32>(eraseLatch[3], limit);
    if (x0 >= x1) return;
    // The rows the software erase clears: in double density the area's lines
    // are field lines, two framebuffer rows apart unless VDP1 draws with DIE.
    const bool doubleDensity = vdp2.interlaceMode == 3;
    const u32 h = doubleDensity ? height >> 1 : height;
    const u32 shift = doubleDensity && !vdp1.doubleInterlace ? 1 : 0;
    const u32 y0 = std::min<u32>(eraseLatch[2], h) << shift, y1 = (std::min<u32>(eraseLatch[4], h) << shift) + 1;
    if (y0 >= y1) return;
    // An erased word is two 8-bit pixels: in the hi-res modes the quad spans
    // both; at 320/352 dots a word is one displayed dot, showing the high
    // byte, so both bytes of the quad's colour are that byte. The margin is
    // in the quad's units, so a whole-width erase covers both margins.
    const bool eightBit = vdp1.eightBit && !vdp1.hdtv;
    const u32 across = eightBit && !Vdp1HalfColumns() ? 2 : 1;
    const u32 m = Vdp1Margin();
    const u32 displayWidth = width > 352 ? width / 2 : width;
    const u32 right = x0 == 0 && x1 >= displayWidth ? x1 * across + 2 * m : x1 * across;
    u16 colour = eraseLatch[0];
    if (eightBit && across == 1) colour = u16((colour & 0xFF00) | (colour >> 8));
    frame.events.push_back({FrameEvent::kErase, u32(frame.quads.size()), 1, 0});
    Quad& q = frame.quads.emplace_back();
    q.corners[0] = {float(x0 * across), float(y0)};
    q.corners[1] = {float(right), float(y0)};
    q.corners[2] = {float(right), float(y1)};
    q.corners[3] = {float(x0 * across), float(y1)};
    q.clip[0] = 0;
    q.clip[1] = 0;
    q.clip[2] = 4096;
    q.clip[3] = 4096;
    q.color = colour;
    q.flags = u16(kQuadUntextured | kQuadErase | (eightBit ? kQuadEightBit : 0));
    q.lines = 1;
}

void Renderer::Vdp1Swap() {
    frame.events.push_back({FrameEvent::kSwap, 0, 0, 0});
}

void Renderer::Vdp1BeginDraw() {
    frame.drawFirstQuad = u32(frame.quads.size());
}

void Renderer::Vdp1EndDraw() {
    const u32 quads = u32(frame.quads.size());
    const u32 first = std::min(frame.drawFirstQuad, quads);
    std::vector<std::vector<u8>>& shots = frame.vdp1Snapshots;
    const u8* vram = memory.vdp1Vram;
    u32 index;
    if (!shots.empty() && std::memcmp(shots.back().data(), vram, kVdp1SnapshotBytes) == 0) {
        // VRAM unchanged since the last draw: share its copy.
        index = u32(shots.size() - 1);
    } else if (shots.size() >= kMaxSnapshots) {
        // Past the cap the draw reads the last copy taken; counted and told
        // once at the frame end.
        index = u32(shots.size() - 1);
        ++sharedPastCap;
        ++snapshotsSharedThisFrame;
    } else {
        index = u32(shots.size());
        shots.emplace_back(vram, vram + kVdp1SnapshotBytes);
    }
    frame.events.push_back({FrameEvent::kDraw, first, quads - first, index});
}

}  // namespace morvane::video
