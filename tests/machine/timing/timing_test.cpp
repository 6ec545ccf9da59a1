// Video timing and the scheduler: lines, fields and frames, the blanking
// interrupts, the renderer calls, the VDP1 frame change and command-list walk,
// the register side and the audio sample times.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "machine/parked_machine.h"

namespace morvane::machine {
namespace {

using video::RendererCall;

constexpr u64 kLineCycles = 1708;
// After a reset the first frame ends at the end-of-line phase of line 231,
// 1,280 + 216 + 104 cycles into it.
constexpr u64 kFirstFrameEnd = 231 * kLineCycles + 1600;

class TimingTest : public ParkedMachineTest {
  protected:
    // The base SetUp has to run first, since the renderer hooked up here belongs to the machine it
    // prepares. The renderer holds the address of the log, so a test may clear the log at any
    // point without hooking it up again.
    void SetUp() override {
        ParkedMachineTest::SetUp();
        calls.clear();
        m->renderer->calls = &calls;
    }
    size_t Count(RendererCall::Kind kind) const {
        return std::count_if(calls.begin(), calls.end(), [&](const RendererCall& c) { return c.kind == kind; });
    }
    // Gives the first argument of the matching calls in call order, so one comparison checks
    // number, order and values together. The other arguments have to be read from the log itself.
    std::vector<u64> Args(RendererCall::Kind kind) const {
        std::vector<u64> out;
        for (const auto& c : calls)
            if (c.kind == kind) out.push_back(c.a);
        return out;
    }
    // Steps until a call of `kind` is made; returns the line before that step.
    u32 StepUntilCall(RendererCall::Kind kind) {
        size_t before = Count(kind);
        u32 line = m->vdp.line;
        for (int steps = 0; steps < 100000 && Count(kind) == before; ++steps) {
            line = m->vdp.line;
            m->Run();
        }
        EXPECT_GT(Count(kind), before);
        return line;
    }
    // Steps until the horizontal phase changes.
    void StepPhase() {
        u8 phase = m->vdp.phase;
        RunWhile([&] { return m->vdp.phase == phase; });
    }
    // Writes command slot `slot` of VDP1 VRAM: the control word and the link.
    void Command(u32 slot, u16 control, u16 link = 0) {
        u8* p = &m->vdp1Ram[slot * 32];
        p[0] = u8(control >> 8);
        p[1] = u8(control);
        p[2] = u8(link >> 8);
        p[3] = u8(link);
    }

    std::vector<RendererCall> calls;
};

TEST_F(TimingTest, FirstFrameEndsAtLine232ThenFramesAre263Lines) {
    m->RunFrame();
    EXPECT_EQ(m->vdp.line, 232);
    EXPECT_EQ(m->vdp.section, 2);
    EXPECT_EQ(m->cycles, kFirstFrameEnd);
    EXPECT_EQ(Count(RendererCall::kEndFrame), 1u);

    calls.clear();
    m->RunFrame();
    EXPECT_EQ(m->cycles, kFirstFrameEnd + 449204);
    EXPECT_EQ(m->vdp.line, 232);
    std::vector<u64> lines(224);
    for (u32 i = 0; i < 224; ++i) lines[i] = i;
    EXPECT_EQ(Args(RendererCall::kRenderLine), lines);
    EXPECT_EQ(Count(RendererCall::kBeginFrame), 1u);
    EXPECT_EQ(Count(RendererCall::kLatchDisplayMode), 1u);
    EXPECT_EQ(Count(RendererCall::kEndFrame), 1u);
}

TEST_F(TimingTest, Mode240LinesEndsFrameAndStartsVblankOnOneLine) {
    m->RunFrame();
    m->Vdp2WriteRegister(0, 0x8010);
    // Clears the pending bits left by the first frame, so that bit 0 read below can only come from
    // the V-blank of the 240-line frame.
    m->ScuWrite(0xA4, 0);
    m->RunFrame();  // the change applies at line 255, the next frame ends at 240
    EXPECT_EQ(m->vdp.height, 240u);
    EXPECT_EQ(m->vdp.line, 240);
    EXPECT_EQ(m->vdp.section, 2);
    EXPECT_EQ(m->vdp.vblank, 1);
    EXPECT_TRUE(m->ScuRead(0xA4) & 1);
    // 263 - 232 = 31 lines finish the old frame and 240 more reach the new end, 271 in all. The
    // frame after it is back to 263.
    EXPECT_EQ(m->cycles, kFirstFrameEnd + (263 - 232 + 240) * kLineCycles);
    u64 start = m->cycles;
    m->RunFrame();
    EXPECT_EQ(m->cycles - start, 263 * kLineCycles);
}

TEST_F(TimingTest, InterlacedFieldsAlternate262And263Lines) {
    m->RunFrame();
    m->Vdp2WriteRegister(0, 0x80C0);  // double-density interlace
    const struct {
        u64 lines;
        u8 field;
        u16 vcnt;
    } frames[] = {{262, 0, 232 << 1 | 1}, {263, 1, 232 << 1}, {262, 0, 232 << 1 | 1}, {263, 1, 232 << 1}};
    for (const auto& f : frames) {
        u64 start = m->cycles;
        m->RunFrame();
        EXPECT_EQ(m->cycles - start, f.lines * kLineCycles);
        EXPECT_EQ(m->vdp.field, f.field);
        EXPECT_EQ(m->Vdp2ReadRegister(0x0A), f.vcnt);
        EXPECT_EQ(m->Vdp2ReadRegister(0x04), 0x0208 | f.field << 1);  // V-blank, field
    }
    EXPECT_EQ(m->vdp.height, 448u);
    EXPECT_EQ(Args(RendererCall::kSetField), (std::vector<u64>{0, 1, 0, 1}));
}

TEST_F(TimingTest, TvmdWriteTakesEffectAtTheLatchLine) {
    m->Vdp2WriteRegister(0, 0x8001);  // 352 dots
    EXPECT_EQ(m->vdp.modeDirty, 1);
    RunWhile([&] { return m->vdp.width == 320; });
    EXPECT_EQ(m->vdp.line, 255);
    EXPECT_EQ(m->vdp.section, 4);
    EXPECT_EQ(m->vdp.phaseCycles[0] + m->vdp.phaseCycles[1] + m->vdp.phaseCycles[2] + m->vdp.phaseCycles[3], 1820u);
    ASSERT_EQ(Count(RendererCall::kSetResolution), 1u);
    auto it = std::find_if(calls.begin(), calls.end(),
                           [](const RendererCall& c) { return c.kind == RendererCall::kSetResolution; });
    EXPECT_EQ(it->a, 352u);
    EXPECT_EQ(it->b, 224u);
    EXPECT_EQ(it->c, 0u);
    m->Vdp2WriteRegister(0, 0x8001);  // same value: nothing to apply
    EXPECT_EQ(m->vdp.modeDirty, 0);
    EXPECT_EQ(m->Vdp2ReadRegister(0), 0x8001);
}

TEST_F(TimingTest, SlaveTakesBlankingInterruptsOnItsOwnLine) {
    const struct { u8 level, vector; } expect[] = {{2, 0x41}, {2, 0x41}, {0, 0}};  // H-blank in, phase 2, end of line 0
    for (const auto& e : expect) {
        StepPhase();
        EXPECT_EQ(m->slave.externalLevel, e.level);
        EXPECT_EQ(m->slave.externalVector, e.vector);
    }
    RunWhile([&] { return !m->vdp.vblank; });
    EXPECT_EQ(m->slave.externalLevel, 6);
    EXPECT_EQ(m->slave.externalVector, 0x43);
    StepPhase();
    StepPhase();  // H-blank in within V-blank leaves the line alone
    EXPECT_EQ(m->vdp.hblank, 1);
    EXPECT_EQ(m->slave.externalLevel, 6);
    RunWhile([&] { return m->vdp.vblank; });
    EXPECT_EQ(m->vdp.line, 262);
    EXPECT_EQ(m->slave.externalLevel, 4);
    EXPECT_EQ(m->slave.externalVector, 0x42);
}

struct ListCase {
    const char* name;
    std::vector<std::array<u16, 3>> slots;  // slot, control word, link
    bool fillNext;                          // every slot a plain "next" command
    std::vector<u64> drawn;
    // A walk that finds no end command schedules no draw end, and vdp.drawEnd then stays 0.
    i64 drawEnd;  // cycles after the PTMR write, or -1 for none
};

// The walk runs to its end inside the PTMR write; only the draw end is put off. A command that is
// passed costs 64 cycles whether drawn or skipped, and 2,000 more follow: with three commands
// before the end command, 3 * 64 + 2,000 = 2,192 cycles.
TEST_F(TimingTest, CommandListWalk) {
    std::vector<u64> all(16384);
    for (u32 i = 0; i < 16384; ++i) all[i] = i * 32;
    const ListCase cases[] = {
        {"end at once", {{0, 0x8000, 0}}, false, {}, 2000},
        {"skip bit and types 12-15 pass",
         {{0, 0x4000, 0}, {1, 0x000C, 0}, {2, 0x000B, 0}, {3, 0x8000, 0}},
         false,
         {0x40},
         3 * 64 + 2000},
        {"self link", {{0, 0x1000, 0}}, false, {0}, -1},
        {"call in call",
         {{0, 0x2000, 0x10}, {4, 0x2000, 0x20}, {8, 0x3000, 0}, {1, 0x3000, 0}, {2, 0x8000, 0}},
         false,
         {0x00, 0x80, 0x100, 0x20},
         4 * 64 + 2000},
        // A return releases the held address, so the second call holds a new one.
        {"call, return, call, return",
         {{0, 0x2000, 0x10}, {4, 0x3000, 0}, {1, 0x2000, 0x20}, {8, 0x3000, 0}, {2, 0x8000, 0}},
         false,
         {0x00, 0x80, 0x20, 0x100},
         4 * 64 + 2000},
        {"longer than 16,384 commands", {}, true, all, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.fillNext) std::fill(m->vdp1Ram.begin(), m->vdp1Ram.end(), 0);
        for (const auto& s : c.slots) Command(s[0], s[1], s[2]);
        // One step first, so the expected draw end is measured from the cycle count at the write
        // and not from the reset.
        m->Run();
        u64 at = m->cycles;
        calls.clear();
        m->Vdp1WriteRegister(0x04, 1);
        EXPECT_EQ(Count(RendererCall::kBeginDrawing), 1u);
        EXPECT_EQ(Count(RendererCall::kEndDrawing), 1u);
        EXPECT_EQ(Args(RendererCall::kDrawCommand), c.drawn);
        EXPECT_EQ(m->vdp.drawEnd, c.drawEnd < 0 ? 0 : at + u64(c.drawEnd));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().kind, RendererCall::kWriteVdp1Reg);  // passed on after the draw
    }
}

TEST_F(TimingTest, DrawEndRaisesSpriteEndAndSetsEdsr) {
    Command(0, 0x8000);
    m->Vdp1WriteRegister(0x04, 1);
    EXPECT_EQ(m->Vdp1ReadRegister(0x10), 0);
    RunWhile([&] { return m->vdp.drawEnd; });
    // 2,000 lies between the phase changes at 1,708 and 2,988, so the scheduler has to stop for
    // the draw end itself.
    EXPECT_EQ(m->cycles, 2000u);
    EXPECT_EQ(m->Vdp1ReadRegister(0x10), 2);
    EXPECT_TRUE(m->ScuRead(0xA4) & (1u << 13));
}

TEST_F(TimingTest, PtmrOneDrawsOnceAndTwoAtEveryFrameChange) {
    m->Vdp1WriteRegister(0x04, 1);
    m->RunFrame();
    m->RunFrame();
    m->RunFrame();
    EXPECT_EQ(Count(RendererCall::kBeginDrawing), 1u);

    SetUp();
    m->Vdp1WriteRegister(0x04, 2);
    EXPECT_EQ(Count(RendererCall::kBeginDrawing), 0u);
    m->RunFrame();  // ends at 232: no frame change yet
    m->RunFrame();
    m->RunFrame();
    EXPECT_EQ(Count(RendererCall::kBeginDrawing), 2u);
    EXPECT_EQ(Count(RendererCall::kSwapFramebuffer), 2u);
}

TEST_F(TimingTest, AutomaticChangeSwapsAtLine262AndErasesAtTheNextFrameEnd) {
    EXPECT_EQ(StepUntilCall(RendererCall::kSwapFramebuffer), 262u);
    EXPECT_EQ(m->vdp.line, 0);
    EXPECT_EQ(m->renderer->displayedBuffer, 0u);  // starts at 1 after a reset
    EXPECT_EQ(Count(RendererCall::kEraseFramebuffer), 0u);
    m->frameDone = false;
    EXPECT_EQ(StepUntilCall(RendererCall::kEraseFramebuffer), 231u);
    EXPECT_EQ(m->vdp.line, 232);
    EXPECT_TRUE(m->frameDone);
    EXPECT_EQ(Args(RendererCall::kEraseFramebuffer), (std::vector<u64>{0}));
    EXPECT_EQ(calls[calls.size() - 2].kind, RendererCall::kEndFrame);
}

// The rows follow three rules. The erase during V-blank depends on VBE alone. The buffers change
// in automatic mode, or in manual mode when FBCR was written with bit 0 set. The erase at the
// frame end is set up in automatic mode, or by a manual write with bit 0 clear. A request without
// a fresh write does nothing, and the written mark is used up in every row.
TEST_F(TimingTest, FrameChangeTable) {
    // Erase-now budget: (1,708 - 113) cycles x 39 V-blank lines.
    constexpr u64 kBudget = 1595 * 39;
    const struct {
        bool manual, written, request, vbe;
        bool eraseNow, eraseLater, change;
    } rows[] = {
        {false, false, false, false, false, true, true}, {false, true, true, true, true, true, true},
        {true, true, true, false, false, false, true},   {true, true, true, true, true, false, true},
        {true, true, false, false, false, true, false},  {true, true, false, true, true, true, false},
        {true, false, true, false, false, false, false}, {true, false, false, true, true, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "manual " << r.manual << " written " << r.written << " bit 0 " << r.request
                                        << " VBE " << r.vbe);
        SetUp();
        m->RunFrame();  // past V-blank in, where VBE is latched
        m->vdp.changeManual = r.manual;
        m->vdp.fbcrWritten = r.written;
        m->vdp.changeRequest = r.request;
        m->vdp.vblankEraseLatched = r.vbe;
        m->vdp.eraseAtFrameEnd = 0;
        // Seeds for the latch: address 0x1E0 reads back as 0x1E0 / 8 = 0x3C after a change. The
        // draw-end flag moves from bit 1 to bit 0 of register 0x10 then, and stays in bit 1
        // without a change.
        m->vdp.commandAddress = 0x1E0;
        m->vdp.drawEnded = 1;
        calls.clear();
        RunWhile([&] { return m->vdp.line != 0; });
        EXPECT_EQ(Args(RendererCall::kEraseFramebuffer), r.eraseNow ? std::vector<u64>{kBudget} : std::vector<u64>{});
        EXPECT_EQ(m->vdp.eraseAtFrameEnd, r.eraseLater);
        EXPECT_EQ(Count(RendererCall::kSwapFramebuffer), r.change ? 1u : 0u);
        EXPECT_EQ(m->vdp.fbcrWritten, 0);
        // A change latches the list position and the draw-end flag.
        EXPECT_EQ(m->Vdp1ReadRegister(0x12), r.change ? 0x3C : 0);
        EXPECT_EQ(m->Vdp1ReadRegister(0x10), r.change ? 1 : 2);
    }
}

// The writes are kept in decoded form: registers 0x00 and 0x02 are not read back directly, but
// register 0x16 reports the mode bits, 0x1018 here. The erase bit counts only once V-blank latches
// it, and the renderer gets both writes in order.
TEST_F(TimingTest, Vdp1RegistersLatchAndReadBack) {
    m->Vdp1WriteRegister(0x00, 0x0008);  // TVMR: erase during V-blank
    m->Vdp1WriteRegister(0x02, 0x0003);  // FBCR: manual change requested
    EXPECT_EQ(m->Vdp1ReadRegister(0x16), 0x1000 | 0x18 | 0x8);
    EXPECT_EQ(m->Vdp1ReadRegister(0x00), 0);
    EXPECT_EQ(m->vdp.changeManual, 1);
    EXPECT_EQ(m->vdp.changeRequest, 1);
    EXPECT_EQ(m->vdp.fbcrWritten, 1);
    m->RunFrame();
    EXPECT_EQ(m->vdp.vblankEraseLatched, 1);  // latched at the first V-blank line
    EXPECT_EQ(Args(RendererCall::kWriteVdp1Reg), (std::vector<u64>{0x00, 0x02}));
}

// The 44,100 Hz sample times: the first at clockHz / 44,100 cycles after the
// reset, sample k at that plus floor(k * clockHz / 44,100).
// The sound chip makes them with the 68000 stopped as well.
TEST_F(TimingTest, SampleTimesOver100Frames) {
    u64 pairs = 0;
    m->chip->sampleSink = [&](i16, i16) { ++pairs; };
    ASSERT_FALSE(m->m68kRunning);
    for (int i = 0; i < 100; ++i) m->RunFrame();
    const u64 clock = 26846591;
    const u64 first = clock / 44100;
    const u64 end = m->cycles;
    ASSERT_EQ(end, kFirstFrameEnd + 99 * 449204);
    // Samples due by `end`: k with first + floor(k * clock / 44,100) <= end.
    const u64 n = ((end - first + 1) * 44100 - 1) / clock + 1;
    EXPECT_EQ(n, 73702u);
    EXPECT_EQ(pairs, n);
    // After n samples the machine holds the time of sample n, the first not yet due. The remainder
    // carries the fraction of a cycle, in 44,100ths, so rounding down does not add up over the
    // frames.
    EXPECT_EQ(m->nextSample, first + n * clock / 44100);
    EXPECT_EQ(m->sampleRemainder, n * clock % 44100);
    EXPECT_GT(m->nextSample, end);
}

TEST_F(TimingTest, ResetCallsTheRendererAndConstructionDoesNot) {
    Machine fresh;
    EXPECT_EQ(fresh.vdp.modeDirty, 1);
    EXPECT_EQ(fresh.vdp.nextEvent, 0u);
    EXPECT_EQ(fresh.vdp.field, 1);

    calls.clear();
    m->Reset(false);
    // One reset, 256 VDP2 register writes, one field and one resolution call make 259. Reset
    // applies the mode that construction leaves dirty and sets the first event 1,280 cycles ahead,
    // where H-blank begins.
    ASSERT_GE(calls.size(), 259u);
    EXPECT_EQ(calls[0].kind, RendererCall::kReset);
    EXPECT_EQ(calls[0].a, 1u);
    EXPECT_EQ(Count(RendererCall::kWriteVdp2Reg), 256u);
    EXPECT_EQ(Args(RendererCall::kSetField), (std::vector<u64>{1}));
    EXPECT_EQ(Count(RendererCall::kSetResolution), 1u);
    EXPECT_EQ(m->vdp.modeDirty, 0);
    EXPECT_EQ(m->vdp.nextEvent, m->cycles + 1280);
}

TEST_F(TimingTest, CheckRefusesFieldsThatIndexOrBoundTheTiming) {
    m->RunFrame();
    VdpState ok = m->vdp;
    ASSERT_TRUE(Machine::VdpCheck(ok));
    // Every change is made to a new copy of the running state, so a refusal comes from that one
    // field and not from an earlier edit.
    const auto refused = [&](auto change) {
        VdpState s = m->vdp;
        change(s);
        return !Machine::VdpCheck(s);
    };
    EXPECT_TRUE(refused([](VdpState& s) { s.phase = 4; }));
    EXPECT_TRUE(refused([](VdpState& s) { s.section = 6; }));
    EXPECT_TRUE(refused([](VdpState& s) { s.fieldIndex = 2; }));
    EXPECT_TRUE(refused([](VdpState& s) { s.phaseCycles[2] = 0; }));
    EXPECT_TRUE(refused([](VdpState& s) { s.thresholds[0][0] = 0; }));
    EXPECT_TRUE(refused([](VdpState& s) { s.line = 263; }));
    EXPECT_TRUE(refused([](VdpState& s) { s.width = 0; }));
    EXPECT_FALSE(refused([](VdpState& s) { s.line = 262; }));

    // Fields with spare bits are masked in place instead of refused, which is why the check takes
    // a state it can modify: field 3 becomes 1 and ptmr 0xFF becomes 3.
    VdpState s = m->vdp;
    s.field = 3;
    s.ptmr = 0xFF;
    ASSERT_TRUE(Machine::VdpCheck(s));
    EXPECT_EQ(s.field, 1);
    EXPECT_EQ(s.ptmr, 3);
}

}  // namespace
}  // namespace morvane::machine
