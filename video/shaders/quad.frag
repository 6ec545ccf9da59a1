// One VDP1 quad into a sprite texture of 16-bit framebuffer words: clipping,
// the inverse bilinear map onto the character, texel stepping, colour decode,
// Gouraud shading and half luminance. Every texture read is an exact fetch.
#version 450

layout(location = 0) flat in vec4 v_ab;       // corners A, B
layout(location = 1) flat in vec4 v_cd;       // corners C, D
layout(location = 2) flat in vec4 v_clip;     // minX, minY, maxX, maxY
layout(location = 3) flat in vec4 v_clipOut;  // x0, y0, x1, y1 (all 0: none)
layout(location = 4) flat in uvec4 v_tex;     // address; size and lines; mode and flags; colour
layout(location = 5) flat in uvec4 v_gouraud;

layout(set = 2, binding = 0) uniform usampler2D vram;
layout(set = 3, binding = 0, std140) uniform FragmentUniforms {
    vec4 scale;  // x: sprite texels per VDP1 pixel
};

layout(location = 0) out uint out_word;

// VDP1 VRAM: one byte per texel, 1024 bytes per texel row, wrapping at 512 KiB.
uint VramByte(uint a) {
    a &= 0x7FFFFu;
    return texelFetch(vram, ivec2(int(a & 1023u), int(a >> 10)), 0).r & 0xFFu;
}

uint VramWord(uint a) {
    return (VramByte(a) << 8) | VramByte(a + 1u);
}

float Cross(vec2 a, vec2 b) {
    return a.x * b.y - a.y * b.x;
}

// Texel index along one axis: `along` in 0..1 over a shape `len` pixels long
// showing `n` texels. A shape exactly as long as the texture maps texel for
// pixel at every scale (the spread below would move the first sub-pixels of
// each texel back onto the one before once the scale reaches n).
int Step(float along, float len, int n) {
    float t;
    if (len <= float(n - 1) || len == float(n)) {
        t = floor(along * float(n));
    } else if (len <= 1.0) {
        t = 0.0;
    } else {
        t = floor(((along * len - 0.5) * float(n - 1) - 0.5) / (len - 1.0) + 0.5);
    }
    return int(clamp(t, 0.0, float(n - 1)));
}

vec3 Rgb555(uint c) {
    return vec3(float(c & 31u), float((c >> 5) & 31u), float((c >> 10) & 31u));
}

void main() {
    vec2 p = gl_FragCoord.xy / scale.x;
    if (p.x < v_clip.x || p.y < v_clip.y || p.x >= v_clip.z || p.y >= v_clip.w) discard;
    if (p.x >= v_clipOut.x && p.x < v_clipOut.z && p.y >= v_clipOut.y && p.y < v_clipOut.w) discard;

    uint mode = v_tex.z & 0xFFFFu;
    uint flags = v_tex.z >> 16;
    uint colr = v_tex.w & 0xFFFFu;
    // Folded quads (flags 32: rows, 128: dots) hold two pixels per texel on
    // that axis; `pixel` is p in framebuffer pixels, undoing the quarter
    // texel the quad was moved by at scale 1 (flags 64: the odd one kept).
    vec2 fold = vec2((flags & 128u) != 0u ? 2.0 : 1.0, (flags & 32u) != 0u ? 2.0 : 1.0);
    vec2 moved = vec2(0.0);
    if (scale.x == 1.0) {
        moved.x = fold.x > 1.0 ? 0.25 : 0.0;
        moved.y = fold.y > 1.0 ? ((flags & 64u) != 0u ? -0.25 : 0.25) : 0.0;
    }
    vec2 pixel = floor((p - moved) * fold);
    if ((flags & 8u) != 0u) {  // erase
        // 8-bit pixels (flags 256): even pixels take the high byte, odd the low.
        if ((flags & 256u) != 0u) colr = (int(pixel.x) & 1) == 0 ? colr >> 8 : colr & 0xFFu;
        out_word = colr;
        return;
    }

    // Where p lies in the quad: A at (0, 0), B at (1, 0), C at (1, 1), D at (0, 1).
    vec2 A = v_ab.xy;
    vec2 B = v_ab.zw;
    vec2 C = v_cd.xy;
    vec2 D = v_cd.zw;
    vec2 e = B - A;
    vec2 f = D - A;
    vec2 g = A - B + C - D;
    vec2 h = p - A;
    float k2 = Cross(g, f);
    float k1 = Cross(e, f) + Cross(h, g);
    float k0 = Cross(h, e);
    float w = k1 * k1 - 4.0 * k0 * k2;
    if (w < 0.0) discard;
    w = sqrt(w);
    float q = k1 >= 0.0 ? -0.5 * (k1 + w) : -0.5 * (k1 - w);
    bool found = false;
    float u = 0.0;
    float v = 0.0;
    for (int i = 0; i < 2 && !found; ++i) {
        // A zero divisor gives no candidate (its quotient is not a number or infinite).
        float divisor = i == 0 ? q : k2;
        if (divisor == 0.0) continue;
        float cv = i == 0 ? k0 / q : q / k2;
        if (!(cv >= 0.0 && cv <= 1.0)) continue;
        vec2 den = e + g * cv;
        vec2 num = h - f * cv;
        float cu;
        if (abs(den.x) > abs(den.y)) {
            cu = num.x / den.x;
        } else if (abs(den.y) > 0.000001) {
            cu = num.y / den.y;
        } else {
            cu = 0.5;
            if (dot(num, num) > 0.5) continue;
        }
        if (cu >= 0.0 && cu <= 1.0) {
            u = cu;
            v = cv;
            found = true;
        }
    }
    if (!found) discard;

    // Mesh; flags 512: a wrapped piece moved by an odd number of lines.
    if ((mode & 0x100u) != 0u && ((int(pixel.x) ^ int(pixel.y) ^ int((flags >> 9) & 1u)) & 1) != 0) discard;

    vec2 span = abs(mix(B, C, v) - mix(A, D, v)) * fold;
    float across = max(max(span.x, span.y), 1.0);
    float lines = float(max(v_tex.y >> 18, 1u));

    uint colour;
    if ((flags & 1u) != 0u) {
        colour = colr;
    } else {
        uint width = v_tex.y & 1023u;
        uint height = (v_tex.y >> 10) & 255u;
        int tx = 0;
        int ty = 0;
        if (width != 0u) {
            bool halved = (mode & 0x1000u) != 0u && across < float(width);
            int columns = max(int(halved ? width / 2u : width), 1);
            tx = Step(u, across, columns);
            if ((flags & 2u) != 0u) tx = columns - 1 - tx;
            if (halved) tx = 2 * tx + int((flags >> 4) & 1u);
            int rowsOf = int(max(height, 1u));
            ty = Step(v, lines, rowsOf);
            if ((flags & 4u) != 0u) ty = rowsOf - 1 - ty;
        }
        uint index = uint(tx) + uint(ty) * max(width, 1u);
        uint a = v_tex.x;
        uint colourMode = (mode >> 3) & 7u;
        bool endCode;
        bool transparent;
        if (colourMode <= 1u) {
            uint b = VramByte(a + index / 2u);
            uint d = (tx & 1) == 0 ? b >> 4 : b & 15u;
            endCode = d == 15u;
            transparent = d == 0u;
            colour = colourMode == 0u ? (d | (colr & 0xFFF0u)) : VramWord(2u * d + 8u * colr);
        } else if (colourMode <= 4u) {
            uint d = VramByte(a + index);
            endCode = d == 255u;
            transparent = d == 0u;
            if (colourMode == 2u) {
                colour = (d & 63u) | (colr & 0xFFC0u);
            } else if (colourMode == 3u) {
                colour = (d & 127u) | (colr & 0xFF80u);
            } else {
                colour = d | (colr & 0xFF00u);
            }
        } else {
            colour = VramWord(a + 2u * index);
            endCode = colour == 0x7FFFu;
            transparent = (colour & 0x8000u) == 0u;
        }
        if (endCode && (mode & 0x80u) == 0u) discard;
        if (transparent && (mode & 0x40u) == 0u) discard;
    }

    if ((mode & 4u) != 0u) {  // Gouraud
        vec2 count = vec2(across, lines);
        vec2 at = clamp((vec2(u, v) * count - 0.5) / max(count - 1.0, vec2(1.0)), 0.0, 1.0);
        vec3 shade = mix(mix(Rgb555(v_gouraud.x), Rgb555(v_gouraud.y), at.x),
                         mix(Rgb555(v_gouraud.w), Rgb555(v_gouraud.z), at.x), at.y);
        ivec3 c = ivec3(Rgb555(colour)) + ivec3(floor(shade + 0.5)) - 16;
        c = clamp(c, 0, 31);
        colour = (colour & 0x8000u) | uint(c.r) | (uint(c.g) << 5) | (uint(c.b) << 10);
    }
    if ((mode & 3u) == 2u) colour = (colour & 0x8000u) | ((colour >> 1) & 0x3DEFu);  // half luminance
    out_word = (flags & 256u) != 0u ? colour & 0xFFu : colour & 0xFFFFu;
}
