// The VDP2 priority composition of one output pixel: the displayed sprite
// texture, the RBG0 floor, four scroll screens and the back screen, with
// shadow and colour offset, averaged over n x n samples when the internal
// picture is larger than the output. Every texture read is an exact fetch.
#version 450

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;

layout(set = 2, binding = 0) uniform usampler2D sprites;
layout(set = 2, binding = 1) uniform sampler2D colors;
layout(set = 2, binding = 2) uniform sampler2D rbg0;
layout(set = 2, binding = 3) uniform sampler2D nbg0;
layout(set = 2, binding = 4) uniform sampler2D nbg1;
layout(set = 2, binding = 5) uniform sampler2D nbg2;
layout(set = 2, binding = 6) uniform sampler2D nbg3;
layout(set = 2, binding = 7) uniform sampler2D window;
layout(set = 2, binding = 8) uniform sampler2D back;
layout(set = 2, binding = 9) uniform usampler2D vram2;
layout(set = 2, binding = 10) uniform sampler2D floorLines;

layout(set = 3, binding = 0, std140) uniform FragmentUniforms {
    vec4 size;            // row width, rows, sprite texture width, height
    ivec4 sprite;         // type, colour mode, window bits, colour base
    ivec4 priLow;         // sprite priority registers 0-3
    ivec4 priHigh;        // 4-7
    ivec4 misc;           // shadow enables, samples per axis, border width, 8-bit framebuffer
    vec4 colorOffset[7];  // sprite, RBG0, NBG0-NBG3, back
    ivec4 floorSize;      // rows, dots, bits, priority
    ivec4 floorMore;      // colour base, character bits, palette bits, banks
    uvec4 floorPlanes[4];
};

// Sprite data types: colour bits, priority shift, priority bits, shadow bit 15.
const int kColourBits[16] = int[16](11, 11, 11, 11, 10, 11, 10, 9, 7, 6, 6, 6, 8, 8, 8, 8);
const int kPriorityShift[16] = int[16](14, 13, 14, 13, 13, 12, 12, 12, 7, 7, 6, 0, 7, 7, 6, 0);
const int kPriorityBits[16] = int[16](2, 3, 1, 2, 2, 3, 3, 3, 1, 1, 2, 0, 1, 1, 2, 0);
const bool kShadowBit[16] = bool[16](false, false, true, true, true, true, true, true, false, false, false, false,
                                     false, false, false, false);

// VDP2 VRAM: one byte per texel, 1024 bytes per texel row, wrapping at 512 KiB.
uint Vram2Byte(uint a) {
    a &= 0x7FFFFu;
    return texelFetch(vram2, ivec2(int(a & 1023u), int(a >> 10)), 0).r & 0xFFu;
}

uint Vram2Word(uint a) {
    return (Vram2Byte(a) << 8) | Vram2Byte(a + 1u);
}

bool BankOpen(uint address, int firstBit) {
    return ((floorMore.w >> (firstBit + int((address >> 17) & 3u))) & 1) != 0;
}

float FloorKind(int row) {
    return texelFetch(floorLines, ivec2(1, row), 0).r;
}

// The RBG0 floor at one sample: alpha -1 asks for the renderer's RBG0 row.
vec4 FloorLayer(vec2 at) {
    int lines = clamp(floorSize.x, 1, 512);
    float line = at.y * float(lines) - 0.5;
    int l0 = int(clamp(floor(line), 0.0, float(lines - 1)));
    int l1 = min(l0 + 1, lines - 1);
    int nearest = int(clamp(floor(at.y * float(lines)), 0.0, float(lines - 1)));
    float kind = FloorKind(nearest);
    if (kind > 1.5) return vec4(0.0, 0.0, 0.0, -1.0);
    if (kind < 0.5) return vec4(0.0);
    float kind0 = FloorKind(l0);
    float kind1 = FloorKind(l1);
    vec4 ends;
    if (kind0 >= 0.5 && kind0 <= 1.5 && kind1 >= 0.5 && kind1 <= 1.5) {
        ends = mix(texelFetch(floorLines, ivec2(0, l0), 0), texelFetch(floorLines, ivec2(0, l1), 0),
                   clamp(line - float(l0), 0.0, 1.0));
    } else {
        ends = texelFetch(floorLines, ivec2(0, nearest), 0);
    }
    float dots = float(floorSize.y);
    vec2 where = mix(ends.xy, ends.zw, (at.x * dots - 0.5) / max(dots - 1.0, 1.0));
    // Far beyond any plane map; keeps the integer conversion defined.
    vec2 m = clamp(floor(where), vec2(-1073741824.0), vec2(1073741824.0));

    int bits = floorSize.z;
    int fourCell = bits & 1;
    bool twoWord = (bits & 2) != 0;
    bool extended = (bits & 4) != 0;
    bool wide = (bits & 8) != 0;
    bool transparentOn = (bits & 16) != 0;
    bool specialPriority = (bits & 32) != 0;
    int over = (bits >> 8) & 3;
    int shiftH = (bits >> 12) & 1;
    int shiftV = (bits >> 13) & 1;
    if (over == 2) {
        if (m.x < 0.0 || m.y < 0.0 || m.x > 511.0 || m.y > 511.0) return vec4(0.0);
    } else if (over != 0) {
        if (m.x < 0.0 || m.y < 0.0 || m.x > float((2048 << shiftH) - 1) || m.y > float((2048 << shiftV) - 1)) {
            return vec4(0.0);
        }
    }
    uint x = uint(int(m.x));
    uint y = uint(int(m.y));
    uint four = uint(fourCell);

    uint plane = ((x >> (9 + shiftH)) & 3u) + 4u * ((y >> (9 + shiftV)) & 3u);
    uint planeAddress = floorPlanes[plane >> 2][plane & 3u];
    uint page = ((x >> 9) & 1u & uint(shiftH)) + 2u * ((y >> 9) & 1u & uint(shiftV));
    uint charIndex = (((x >> 3) & 63u) >> four) + ((((y >> 3) & 63u) >> four) << (6u - four));
    uint pageShift = (fourCell != 0 ? 11u : 13u) + (twoWord ? 1u : 0u);
    uint pageAddress = planeAddress + (page << pageShift);

    uint number;
    uint palette;
    bool specialBit;
    bool flipH;
    bool flipV;
    if (twoWord) {
        uint at = pageAddress + 4u * charIndex;
        uint hi = BankOpen(at, 0) ? Vram2Word(at) : 0u;
        uint lo = BankOpen(at + 2u, 0) ? Vram2Word(at + 2u) : 0u;
        number = lo & 0x7FFFu;
        palette = hi & 127u;
        specialBit = (hi & 0x2000u) != 0u;
        flipH = (hi & 0x4000u) != 0u;
        flipV = (hi & 0x8000u) != 0u;
    } else {
        uint at = pageAddress + 2u * charIndex;
        uint w = BankOpen(at, 0) ? Vram2Word(at) : 0u;
        uint more = uint(floorMore.y);
        uint numberBits = extended ? 12u : 10u;
        uint moreStart = 2u * four + (extended ? 2u : 0u);
        number = (w & ((1u << numberBits) - 1u)) * (fourCell != 0 ? 4u : 1u);
        number |= ((more & 31u) >> moreStart) << (10u + moreStart);
        if (fourCell != 0) number |= more & 3u;
        number &= 0x7FFFu;
        palette = (wide ? ((w >> 12) & 7u) * 16u : (((w >> 12) & 15u) | uint(floorMore.z))) & 127u;
        specialBit = (bits & 64) != 0;
        flipH = !extended && (w & 0x400u) != 0u;
        flipV = !extended && (w & 0x800u) != 0u;
    }

    uint cell = ((x >> 3) & four) + 2u * ((y >> 3) & four);
    uint dotX = x & 7u;
    uint dotY = y & 7u;
    if (flipH) {
        dotX ^= 7u;
        cell ^= four;
    }
    if (flipV) {
        dotY ^= 7u;
        cell ^= 2u * four;
    }
    uint row = (number + (wide ? 2u * cell : cell)) * 32u + dotY * (wide ? 8u : 4u);
    uint dot;
    if (wide) {
        uint at = row + dotX;
        dot = BankOpen(at, 4) ? Vram2Byte(at) : 0u;
    } else {
        uint at = row + dotX / 2u;
        uint b = BankOpen(at, 4) ? Vram2Byte(at) : 0u;
        dot = (dotX & 1u) == 0u ? b >> 4 : b & 15u;
    }
    if (dot == 0u && transparentOn) return vec4(0.0);
    uint index = uint(floorMore.x) + (wide ? (((palette * 16u) & 0x700u) | dot) : ((palette * 16u) | dot));
    int priority = floorSize.w;
    if (specialPriority) priority = (priority & ~1) | (specialBit ? 1 : 0);
    return vec4(texelFetch(colors, ivec2(int(index & 2047u), 0), 0).rgb, float(priority) / 255.0);
}

int Priority(float alpha) {
    return int(floor(alpha * 255.0 + 0.5));
}

vec3 Pixel(vec2 at) {
    ivec2 cell = ivec2(clamp(floor(at * size.xy), vec2(0.0), size.xy - 1.0));
    if (cell.x < misc.z || cell.x >= int(size.x) - misc.z) return vec3(0.0);  // widescreen bars
    vec4 backTexel = texelFetch(back, ivec2(0, min(cell.y, 511)), 0);
    if (backTexel.a < 0.5) return backTexel.rgb;  // display off on this row

    ivec2 spriteAt = ivec2(clamp(floor(at * size.zw), vec2(0.0), size.zw - 1.0));
    uint word = texelFetch(sprites, spriteAt, 0).r & 0xFFFFu;
    int type = sprite.x;
    // An 8-bit pixel has no bit 15, so it is never an RGB dot; types 0-7
    // read it with every bit above the byte set.
    bool eightBit = (misc.w & 1) != 0;
    if (eightBit && (type & 15) < 8) word = 0xFF00u | (word & 0xFFu);
    bool mixed = sprite.y != 0 && !eightBit;
    bool windowUsed = (sprite.z & 1) != 0;
    bool cut = texelFetch(window, cell, 0).r > 0.5;
    bool rgb = mixed && (word & 0x8000u) != 0u;
    bool rgbNothing = rgb && (type >= 8 ? (word & 0xFFu) == 0u
                                        : (type >= 2 && windowUsed && (word & 0x7FFFu) == 0u));

    vec3 spriteColour = vec3(0.0);
    int priority = 0;
    int special = 0;
    bool shadowBit = false;
    if (!cut && !rgbNothing) {
        if (rgb) {
            spriteColour = vec3(float(word & 31u), float((word >> 5) & 31u), float((word >> 10) & 31u)) * 8.0 / 255.0;
            priority = priLow.x;
            special = 1;
        } else {
            int t = type & 15;
            uint colourMask = (1u << kColourBits[t]) - 1u;
            uint colourData = word & colourMask;
            uint priorityIndex = (word >> kPriorityShift[t]) & ((1u << kPriorityBits[t]) - 1u);
            shadowBit = kShadowBit[t] && (word & 0x8000u) != 0u;
            special = (word & 0x7FFFu) == 0u ? 0 : (colourData == colourMask - 1u ? 2 : 1);
            if (windowUsed && (sprite.z & 2) != 0 && shadowBit != ((sprite.z & 4) != 0)) {
                shadowBit = true;
                special = 0;
            } else {
                spriteColour = texelFetch(colors, ivec2(int((uint(sprite.w) + colourData) & 2047u), 0), 0).rgb;
                int registerValue = priorityIndex < 4u ? priLow[priorityIndex] : priHigh[priorityIndex - 4u];
                priority = (special == 0 && !shadowBit) ? 0 : registerValue;
            }
        }
    }

    int top = 6;
    int topPriority = 0;
    vec3 colour = backTexel.rgb;
    if ((sprite.z & 8) != 0 && special == 1) {
        if (priority > 0) {
            top = 0;
            colour = spriteColour;
        }
        topPriority = priority;
    }

    vec4 layers[5];
    layers[0] = FloorLayer(at);
    if (layers[0].a < 0.0) layers[0] = texelFetch(rbg0, cell, 0);
    layers[1] = texelFetch(nbg0, cell, 0);
    layers[2] = texelFetch(nbg1, cell, 0);
    layers[3] = texelFetch(nbg2, cell, 0);
    layers[4] = texelFetch(nbg3, cell, 0);
    for (int k = 0; k < 5; ++k) {
        int layerPriority = Priority(layers[k].a);
        if (layerPriority > topPriority) {
            top = k + 1;
            topPriority = layerPriority;
            colour = layers[k].rgb;
        }
    }

    if (special == 2 || (!windowUsed && shadowBit)) {
        bool takes = (top == 0 && shadowBit) || (top != 0 && ((misc.x >> top) & 1) != 0);
        if (takes) colour = floor(floor(colour * 255.0 + 0.5) * 0.5) / 255.0;
    }
    return clamp(colour + colorOffset[top].rgb, 0.0, 1.0);
}

void main() {
    int n = clamp(misc.y, 1, 4);
    vec2 dx = dFdx(uv);
    vec2 dy = dFdy(uv);
    vec3 sum = vec3(0.0);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            vec2 offset = dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
            sum += Pixel(uv + offset);
        }
    }
    out_color = vec4(sum / float(n * n), 1.0);
}
