// A brute-force reference drawer of our own: every pixel of every line, and
// every line of every quad, is walked and tested, without rejection, clipping
// shortcuts or an early end. The rasterizer must give the same framebuffer, the
// same result and the same stepper end state.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "raster_fixture.h"

namespace morvane::video::test {
namespace {

// Draws random lines and quads twice, through Raster and through a plain pixel walk, into two rigs
// with the same clips, and compares the framebuffers after each shape. RefLine walks a line, with
// one RefStepper per colour channel, and also returns the end state. RefQuad works out the two
// edges itself but draws each row between them with the real RasterLine, so the pixel walk of a
// line is checked only by the line test. Pixels pile up from shape to shape, so both rigs must get
// the same shapes in the same order.
i32 Wrap13(i64 v) {
    return i32(((v + 4096) % 8192 + 8192) % 8192) - 4096;
}

// The value stepper written from its definition.
struct RefStepper {
    i64 v, s, e, add, sub;
    RefStepper(i64 a, i64 b, i64 n) : v(a) {
        const i64 d = b > a ? b - a : a - b;
        const i64 back = b < a;
        s = back ? -1 : 1;
        // At most one value step a move: 0 to 2 over 4 moves has e -5, add 4, sub 8 and gives 0,
        // 0, 1, 1, 2. A falling value starts e one higher and so steps earlier: 2, 1, 1, 0, 0.
        // With n and d both 0, sub is 0 as well, and only e = -1 keeps the loops from running
        // forever.
        if (d < n + 1) {
            add = 2 * d, sub = 2 * n, e = back - n - 1;
        } else {
            // The value may jump: 0 to 10 over 4 moves has e 1, add 22, sub 10, so the loop below
            // already makes it 1 before the first pixel, and the moves give 3, 5, 7, 9. The end
            // value need not be reached.
            add = 2 * d + 2, sub = 2 * n + 2, e = d + (1 - back) - 2 * n - 2;
        }
        for (; e >= 0; e -= sub) v += s;
    }
    void Next() {
        for (e += add; e >= 0; e -= sub) v += s;
    }
};

// The last four fields hold the state at the last pixel walked, drawn or not; gouraud is 0 for an
// unshaded line.
struct RefResult {
    bool result;
    i32 x, y, error;
    u16 gouraud;
};

RefResult RefLine(RasterRig& rig, CoordS32 a, CoordS32 b, u16 mode, u16 color, u16 g0, u16 g1, bool aa) {
    const i64 dx = i64(b.x) - a.x, dy = i64(b.y) - a.y;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const i64 major = xMajor ? std::llabs(dx) : std::llabs(dy);
    const i64 minor = xMajor ? std::llabs(dy) : std::llabs(dx);
    const i32 sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    const bool negMajor = xMajor ? dx < 0 : dy < 0;
    // The sum can leave 13 bits: 3000 by 2000 without aa gives 7001, held as -1191, and the first
    // subtraction of 4000 wraps it back to 3001.
    i32 err = Wrap13(major + 2 * minor + (aa ? 0 : 1));
    // Decides ties by the major direction. For 4 by 2 without aa the minor offsets are 0, 0, 1, 1,
    // 2 going forward, but 0, 1, 1, 2, 2 going backward.
    const i32 t = aa ? -1 : (negMajor ? 1 : 0);
    // Starts one major step before a, because the loop moves before it plots; the first pixel is
    // then a itself.
    i32 x = a.x - (xMajor ? sx : 0), y = a.y - (xMajor ? 0 : sy);
    RefStepper r(g0 & 31, g1 & 31, major), g((g0 >> 5) & 31, (g1 >> 5) & 31, major),
        bl((g0 >> 10) & 31, (g1 >> 10) & 31, major);
    const bool shaded = mode & 4;
    bool result = false;
    auto plot = [&](i32 px, i32 py, u16 value) {
        if (px < 0 || py < 0 || px > rig.state.systemClip.x || py > rig.state.systemClip.y) return;
        if (mode & 0x400) {
            const UserClip& u = rig.state.userClip;
            const bool in = px >= u.x1 && px <= u.x2 && py >= u.y1 && py <= u.y2;
            if ((mode & 0x200) ? in : !in) return;
        }
        // Set before the mesh test, so a line whose pixels inside the clips all fall on skipped
        // mesh dots still returns true.
        result = true;
        if ((mode & 0x100) && ((px + py) & 1)) return;
        rig.SetPixel(px, py, value);
    };
    for (i64 p = 0; p <= major; ++p) {
        if (p) r.Next(), g.Next(), bl.Next();
        if (xMajor)
            x += sx;
        else
            y += sy;
        err = Wrap13(i64(err) - 2 * minor);
        bool stepped = false;
        if (err <= t) {
            if (xMajor)
                y += sy;
            else
                x += sx;
            err = Wrap13(i64(err) + 2 * major);
            stepped = true;
        }
        u16 value = color;
        if (shaded) {
            // A gouraud value of 16 leaves the channel as it is; 20 with 31 would be 35 and is
            // held at 31, 5 with 0 is held at 0.
            auto c = [](i64 base, i64 add) { return u16(std::min<i64>(31, std::max<i64>(0, base + add - 16))); };
            value = u16((color & 0x8000) | c(color & 31, r.v) | (c((color >> 5) & 31, g.v) << 5) |
                        (c((color >> 10) & 31, bl.v) << 10));
        }
        plot(x, y, value);
        // Fills the corner of a diagonal move, after x and y have both changed: from (5,5) to
        // (6,6) it adds (6,5), from (5,5) to (6,4) it adds (5,4).
        if (aa && stepped) {
            if ((dx < 0) == (dy < 0))
                plot(x, y - sy, value);
            else
                plot(x - sx, y, value);
        }
    }
    const u16 gouraud = shaded ? u16(r.v | (g.v << 5) | (bl.v << 10)) : 0;
    return {result, x, y, err, gouraud};
}

CoordS32 RandomPoint(std::mt19937& rng) {
    std::uniform_int_distribution<int> kind(0, 5);
    auto near = [&](int centre, int spread) {
        return std::uniform_int_distribution<int>(centre - spread, centre + spread)(rng);
    };
    switch (kind(rng)) {
        // 4080 to 4100 straddles 4095, the largest value 13 bits can hold; the next case does the
        // same at the negative end.
        case 0: return {near(4090, 10), near(100, 150)};
        case 1: return {near(-4090, 10), near(-4090, 10)};
        case 2: return {near(160, 2000), near(112, 2000)};  // mostly far outside
        default: return {near(160, 200), near(112, 150)};
    }
}

TEST(RasterReferenceTest, RandomLines) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> bit(0, 1);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    RasterRig fast, ref;
    for (int i = 0; i < 10000; ++i) {
        fast.state.systemClip = ref.state.systemClip = {u16(bit(rng) ? 319 : 100), u16(bit(rng) ? 223 : 60)};
        fast.state.userClip = ref.state.userClip = {20, 30, 200, 150};
        const CoordS32 a = RandomPoint(rng), b = RandomPoint(rng);
        const u16 mode =
            u16((bit(rng) ? 0x400 : 0) | (bit(rng) ? 0x200 : 0) | (bit(rng) ? 0x100 : 0) | (bit(rng) ? 4 : 0));
        const u16 color = u16(word(rng) | 1), g0 = u16(word(rng)), g1 = u16(word(rng));
        const bool aa = bit(rng);
        SCOPED_TRACE(testing::Message() << i << ": " << a.x << "," << a.y << " - " << b.x << "," << b.y << " mode "
                                        << mode << " aa " << aa);
        Raster r = fast.Make();
        const bool got = r.RasterLine(a, b, mode, color, g0, g1, aa);
        const RefResult want = RefLine(ref, a, b, mode, color, g0, g1, aa);
        ASSERT_EQ(got, want.result);
        if (got) {  // a rejected line never walks; the end state of the rest must agree
            ASSERT_EQ(r.lineEnd.x, want.x);
            ASSERT_EQ(r.lineEnd.y, want.y);
            ASSERT_EQ(r.lineEnd.error, want.error);
            ASSERT_EQ(r.lineEnd.gouraud, want.gouraud);
        }
        // Comparing the whole buffer every round makes the trace name the very line that first
        // differs.
        ASSERT_EQ(std::memcmp(fast.fb.data(), ref.fb.data(), fast.fb.size()), 0);
    }
}

// Every line of a quad, walked from the edge rules with no rejection or early end.
// Shaded (mode bit 2): corner colours g[4]; each edge's colour steps as its
// point moves.
void RefQuad(RasterRig& rig, u16 mode, u16 color, CoordS32 a, CoordS32 b, CoordS32 c, CoordS32 d,
             const u16 (&g)[4] = {0, 0, 0, 0}) {
    // e paces the edge against the row count, while ex and ey place its point in x and y; n is 1
    // when the major direction is negative.
    struct E {
        i32 x, y, sx, sy, adx, ady, m, n, e, ex, ey, dxNeg, dyNeg;
        RefStepper cr, cg, cb;
        u16 Color() const { return u16(cr.v | (cg.v << 5) | (cb.v << 10)); }
    };
    auto make = [](CoordS32 p, CoordS32 q, i32 count, u16 g0, u16 g1) {
        const i32 dx = Wrap13(i64(q.x) - p.x), dy = Wrap13(i64(q.y) - p.y);
        const i32 m = std::max(std::abs(dx), std::abs(dy));
        E e{p.x,
            p.y,
            dx < 0 ? -1 : 1,
            dy < 0 ? -1 : 1,
            std::abs(dx),
            std::abs(dy),
            m,
            0,
            0,
            0,
            0,
            dx < 0,
            dy < 0,
            RefStepper(g0 & 31, g1 & 31, m),
            RefStepper((g0 >> 5) & 31, (g1 >> 5) & 31, m),
            RefStepper((g0 >> 10) & 31, (g1 >> 10) & 31, m)};
        e.n = (e.ady > e.adx ? dy < 0 : dx < 0) ? 1 : 0;
        e.e = Wrap13(-count - 1);
        e.ex = e.ey = Wrap13(-e.m - 1);
        return e;
    };
    auto len = [](CoordS32 p, CoordS32 q) {
        return std::max(std::abs(Wrap13(i64(q.x) - p.x)), std::abs(Wrap13(i64(q.y) - p.y)));
    };
    // Lengths are taken after wrapping, so a difference of 5000 counts as 3192. A length of 4096
    // masks to 0 and leaves a single row.
    const i32 count = std::max(len(a, d), len(b, c)) & 0xFFF;
    E l = make(a, d, count, g[0], g[3]), r = make(b, c, count, g[1], g[2]);
    auto step = [&](E& e) {
        e.e = Wrap13(i64(e.e) + 2 * e.m);
        // The edge stays put on this row, and so does its colour. With count 4 and m 2 a positive
        // edge moves on steps 2 and 4, a negative one on steps 1 and 3.
        if (e.e < -e.n) return;
        e.e = Wrap13(i64(e.e) - 2 * count);
        e.ex = Wrap13(i64(e.ex) + 2 * e.adx);
        // The major axis passes this test on every move, so the sign of the other axis matters
        // only when x is minor: there it settles ties, as t does in RefLine. The y test mirrors
        // this.
        if (e.ex >= -e.dyNeg) e.ex = Wrap13(i64(e.ex) - 2 * e.m), e.x += e.sx;
        e.ey = Wrap13(i64(e.ey) + 2 * e.ady);
        if (e.ey >= -e.dxNeg) e.ey = Wrap13(i64(e.ey) - 2 * e.m), e.y += e.sy;
        e.cr.Next();
        e.cg.Next();
        e.cb.Next();
    };
    const bool shaded = mode & 4;
    Raster raster = rig.Make();
    for (i32 i = 0; i <= count; ++i) {
        // Drawn before stepping, so the first row joins a and b exactly.
        raster.RasterLine({l.x, l.y}, {r.x, r.y}, mode, color, shaded ? l.Color() : 0, shaded ? r.Color() : 0, true);
        step(l);
        step(r);
    }
}

TEST(RasterReferenceTest, RandomQuads) {
    std::mt19937 rng(1717);
    std::uniform_int_distribution<int> pick(0, 39), bit(0, 1);
    std::uniform_int_distribution<int> small(-40, 360), big(-3000, 3000);
    RasterRig fast, ref;
    for (int i = 0; i < 800; ++i) {
        fast.state.systemClip = ref.state.systemClip = {u16(bit(rng) ? 319 : 30), u16(bit(rng) ? 223 : 50)};
        fast.state.userClip = ref.state.userClip = {50, 40, 120, 90};
        CoordS32 v[4];
        const int p = pick(rng);
        const int s = p == 0 ? 3 : p % 3;  // 0 plain, 1 bow-tie, 2 mirrored, 3 large (count > 2,047)
        // This p is a corner and hides the picked number above. Small corners have y from -26 to
        // 240.
        for (auto& p : v) p = s == 3 ? CoordS32{big(rng), big(rng)} : CoordS32{small(rng), small(rng) * 2 / 3};
        if (s == 1) std::swap(v[2], v[3]);  // bow-tie
        if (s == 2) std::swap(v[0], v[1]);  // mirrored
        const u16 mode =
            u16((bit(rng) ? 0x400 : 0) | (bit(rng) ? 0x200 : 0) | (bit(rng) ? 0x100 : 0) | (bit(rng) ? 4 : 0));
        // Gouraud corners from the table at 0x1000: any colours, so that the
        // edges' colours step up, down, by more than one a move or not at all.
        u16 g[4];
        for (u32 k = 0; k < 4; ++k) {
            g[k] = u16(0x8000 | (rng() & 0x7FFF));
            // The rasterizer finds these through the command's last argument, 0x1000 / 8, while
            // RefQuad is handed the array directly.
            fast.Put16(0x1000 + 2 * k, g[k]);
        }
        SCOPED_TRACE(testing::Message() << i << " shape " << s << " mode " << mode);
        const Command cmd = MakeCommand(
            4, mode, 0x8421, 0, 0,
            {i16(v[0].x), i16(v[0].y), i16(v[1].x), i16(v[1].y), i16(v[2].x), i16(v[2].y), i16(v[3].x), i16(v[3].y)},
            0x1000 / 8);
        fast.Make().RasterQuad(cmd, v[0], v[1], v[2], v[3], false);
        RefQuad(ref, mode, 0x8421, v[0], v[1], v[2], v[3], g);
        ASSERT_EQ(std::memcmp(fast.fb.data(), ref.fb.data(), fast.fb.size()), 0);
        // Unshaded quads all write 0x8421, so on a filled buffer a stray pixel would change
        // nothing; both buffers must be cleared together.
        if (i % 50 == 0) {
            std::fill(fast.fb.begin(), fast.fb.end(), 0);
            std::fill(ref.fb.begin(), ref.fb.end(), 0);
        }
    }
}

TEST(RasterReferenceTest, BowTieAgainstReference) {
    RasterRig fast, ref;
    // Row i spans x from i to 100 - i, so with the clip at 30 rows 31 to 69 are wholly outside and
    // rows 70 to 100 come back in. Stopping at the first row that misses would lose the lower
    // part.
    fast.state.systemClip = ref.state.systemClip = {30, 223};
    const CoordS32 a{0, 0}, b{100, 0}, c{0, 100}, d{100, 100};
    const Command cmd = MakeCommand(4, 0, 0x8001, 0, 0, {0, 0, 100, 0, 0, 100, 100, 100});
    fast.Make().RasterQuad(cmd, a, b, c, d, false);
    RefQuad(ref, 0, 0x8001, a, b, c, d);
    EXPECT_EQ(fast.Written(), ref.Written());
}

}  // namespace
}  // namespace morvane::video::test
