// The renderer's save-state section (tag VIDE, 2,009 bytes): what the next
// frame needs to carry on: raw and decoded registers, the VDP1 drawing state,
// the display size, the back colour and the values the layer pass carries
// from line to line. Line buffers, the picture, counters, sinks and mode are
// rebuilt or belong to the run.
//
// A state is outside input: a load reads every field into a copy, checks it
// and applies it only when all of it was read and passed. The decoded images
// must be what the stored raw registers decode to, so nothing a file says
// reaches the layer work unchecked.
#include <cstddef>
#include <cstring>

#include "video/renderer.h"

namespace morvane::video {
namespace {

// The VDP1 image: Vdp1Regs up to its last field, then the erase latch.
constexpr u32 kVdp1Bytes = offsetof(Vdp1Regs, eraseY3) + 2;
static_assert(kVdp1Bytes == 34);
static_assert(offsetof(Vdp1Regs, width) == 12 && offsetof(Vdp1Regs, eraseColor) == 24);

struct Image {
    u16 raw[256];
    u8 vdp1[kVdp1Bytes];
    u16 eraseLatch[5];
    u8 vdp2[sizeof(Vdp2Regs)];
    u16 systemClip[2];
    u16 userClip[4];
    i32 localOrigin[2];
    u32 displayedBuffer;
    u32 width;
    u32 height;
    u8 exclusiveMonitor;
    u32 backColour;
    LayerScroll scroll[4];
    i32 rotation[2][3];  // xst, yst, ka of parameter sets A and B
};

void Transfer(Archive& ar, Image& im) {
    ar.Tag(kTagVideo);
    ar.Value(im.raw);
    ar.Value(im.vdp1);
    ar.Value(im.eraseLatch);
    ar.Value(im.vdp2);
    ar.Value(im.systemClip);
    ar.Value(im.userClip);
    ar.Value(im.localOrigin);
    ar.Value(im.displayedBuffer);
    ar.Value(im.width);
    ar.Value(im.height);
    ar.Value(im.exclusiveMonitor);
    ar.Value(im.backColour);
    ar.Value(im.scroll);
    ar.Value(im.rotation);
}

bool ValidErase(u16 x1, u16 y1, u16 x3, u16 y3) {
    return x1 % 8 == 0 && x1 <= 0x3F * 8 && y1 <= 0x1FF && x3 % 8 == 0 && x3 <= 0x7F * 8 && y3 <= 0x1FF;
}

// The VDP1 image is one that register writes produce.
bool Vdp1Check(const Image& im) {
    const u8* b = im.vdp1;
    for (int i = 0; i < 9; ++i)
        if (b[i] > 1) return false;
    Vdp1Regs fresh{};
    fresh.Write(0, u16(b[0] << 3 | b[1] << 2 | b[2] << 1 | b[3]));
    fresh.Write(2, u16(b[8] << 4 | b[7] << 3 | b[6] << 2 | b[5] << 1 | b[4]));
    u16 erase[5];
    std::memcpy(erase, b + offsetof(Vdp1Regs, eraseColor), sizeof erase);
    if (!ValidErase(erase[1], erase[2], erase[3], erase[4])) return false;
    fresh.Write(6, erase[0]);
    fresh.Write(8, u16((erase[1] / 8) << 9 | erase[2]));
    fresh.Write(10, u16((erase[3] / 8) << 9 | erase[4]));
    if (std::memcmp(&fresh, b, kVdp1Bytes) != 0) return false;
    const u16* l = im.eraseLatch;
    return ValidErase(l[1], l[2], l[3], l[4]);
}

// The decoded image equals a fresh decode of the stored raw registers, apart
// from the fields written from outside the decode, which must be flags.
bool Vdp2Matches(const Image& im, bool decoded) {
    Vdp2Regs fresh;
    fresh.currentField = false;
    fresh.ResetDefaults();
    if (decoded) {
        fresh.Decode(im.raw);
    } else {
        for (u16 r : im.raw)
            if (r) return false;
    }
    u8 expected[sizeof(Vdp2Regs)];
    std::memcpy(expected, &fresh, sizeof expected);
    size_t outside[9] = {offsetof(Vdp2Regs, currentField), offsetof(Vdp2Regs, displayOnLatched),
                         offsetof(Vdp2Regs, borderColourModeLatched)};
    for (int s = 0; s < 2; ++s)
        for (int f = 0; f < 3; ++f)
            outside[3 + 3 * s + f] = offsetof(Vdp2Regs, rotation) + s * sizeof(RotationParams) + f;
    for (size_t at : outside) {
        if (im.vdp2[at] > 1) return false;
        expected[at] = im.vdp2[at];
    }
    return std::memcmp(expected, im.vdp2, sizeof expected) == 0;
}

// A renderer that was never reset holds the reset values undecoded; that
// image is accepted while every raw register is 0.
bool Vdp2Check(const Image& im) {
    return Vdp2Matches(im, true) || Vdp2Matches(im, false);
}

// A display size the console has.
bool SizeCheck(const Image& im) {
    if (im.exclusiveMonitor > 1) return false;
    if (im.width != 320 && im.width != 352 && im.width != 640 && im.width != 704) return false;
    if (im.exclusiveMonitor) return im.height == 480;
    return im.height == 224 || im.height == 240 || im.height == 448 || im.height == 480;
}

bool DrawingCheck(const Image& im) {
    for (i32 v : im.localOrigin)
        if (v < -4096 || v > 4095) return false;  // 13-bit signed values
    return im.displayedBuffer <= 1;
}

}  // namespace

void Renderer::Serialize(Archive& ar) {
    Image im{};
    if (ar.saving) {
        std::memcpy(im.raw, vdp2Raw, sizeof im.raw);
        std::memcpy(im.vdp1, &vdp1, kVdp1Bytes);
        std::memcpy(im.eraseLatch, eraseLatch, sizeof im.eraseLatch);
        std::memcpy(im.vdp2, &vdp2, sizeof im.vdp2);
        im.systemClip[0] = systemClip.x;
        im.systemClip[1] = systemClip.y;
        im.userClip[0] = userClip.x1;
        im.userClip[1] = userClip.y1;
        im.userClip[2] = userClip.x2;
        im.userClip[3] = userClip.y2;
        im.localOrigin[0] = localOrigin.x;
        im.localOrigin[1] = localOrigin.y;
        im.displayedBuffer = displayedBuffer;
        im.width = width;
        im.height = height;
        im.exclusiveMonitor = exclusiveMonitor;
        im.backColour = backColour;
        std::memcpy(im.scroll, layerScroll, sizeof im.scroll);
        for (int s = 0; s < 2; ++s) {
            im.rotation[s][0] = rotation[s].xst;
            im.rotation[s][1] = rotation[s].yst;
            im.rotation[s][2] = rotation[s].ka;
        }
        Transfer(ar, im);
        return;
    }

    Transfer(ar, im);
    const bool accepted = ar.ok && Vdp1Check(im) && Vdp2Check(im) && SizeCheck(im) && DrawingCheck(im);
    if (!accepted) {
        ar.ok = false;
    } else {
        std::memcpy(vdp2Raw, im.raw, sizeof vdp2Raw);
        std::memcpy(static_cast<void*>(&vdp1), im.vdp1, kVdp1Bytes);
        std::memcpy(eraseLatch, im.eraseLatch, sizeof eraseLatch);
        std::memcpy(&vdp2, im.vdp2, sizeof vdp2);
        systemClip = {im.systemClip[0], im.systemClip[1]};
        userClip = {im.userClip[0], im.userClip[1], im.userClip[2], im.userClip[3]};
        localOrigin = {im.localOrigin[0], im.localOrigin[1]};
        displayedBuffer = im.displayedBuffer;
        width = im.width;
        height = im.height;
        exclusiveMonitor = im.exclusiveMonitor != 0;
        backColour = im.backColour;
        std::memcpy(layerScroll, im.scroll, sizeof layerScroll);
        for (int s = 0; s < 2; ++s) {
            rotation[s].xst = im.rotation[s][0];
            rotation[s].yst = im.rotation[s][1];
            rotation[s].ka = im.rotation[s][2];
        }
    }

    // Whatever the outcome: the pass under way is dropped, the GPU frame
    // record's queued work with it (the GPU clears its sprite textures before
    // the next frame and the row arrays are sized afresh), and the picture
    // holds the display size.
    commands.clear();
    drawing = false;
    DropGpuWork();
    const u64 pixels = u64(width) * height;
    if (active && picture.size() < pixels) picture.resize(pixels);
}

}  // namespace morvane::video
