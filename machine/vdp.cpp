// Video timing (lines, fields, frames, blanking interrupts, the renderer's
// line calls), the VDP1 frame change and command-list walk, and the VDP1 and
// VDP2 register side.
#include "machine/machine.h"

namespace morvane::machine {
namespace {

// Display width by TVMD & 3.
constexpr u32 kWidths[4] = {320, 352, 640, 704};
// The four horizontal phases of a line in dots, by TVMD & 7: active display,
// H-blank in, the rest of the blank, end of line. One dot is 4 cycles, or 2
// when TVMD bit 1 (hi-res) is set.
constexpr u32 kLine[8][4] = {
    {320, 54, 26, 27}, {352, 51, 29, 23}, {640, 108, 52, 54}, {704, 102, 58, 46},
    {160, 27, 13, 13}, {176, 11, 13, 12}, {320, 54, 26, 26},  {352, 22, 26, 24},
};
// Threshold rows (field 0, field 1): the lines at which sections 1 to 5 begin
// (V-blank in, frame end, -, display-mode latch, V-blank out) and the frame ends.
constexpr u32 kFrame[3][2][6] = {
    {{224, 232, 237, 255, 262, 263}, {224, 232, 237, 255, 261, 262}},  // 224 lines
    {{240, 240, 245, 255, 262, 263}, {240, 240, 245, 255, 261, 262}},  // 240 lines
    {{480, 496, 506, 509, 524, 525}, {480, 496, 506, 509, 526, 527}},  // exclusive monitor
};
constexpr u32 kRows224 = 0;
constexpr u32 kRows240 = 1;
constexpr u32 kRowsExclusive = 2;

// Lines before V-blank in at which the SMPC delivers peripheral data.
constexpr u32 kReportLineLead = 16;
// VDP1 list walk: cycles per command and the fixed cost of a pass.
constexpr u64 kCyclesPerCommand = 64;
constexpr u64 kDrawBaseCycles = 2000;
constexpr u32 kMaxCommands = 0x4000;
// Erase-now budget: pixels per line are the line's cycles less this.
constexpr u64 kEraseLineOverhead = 113;

void SetRows(VdpState& v, u32 rows) {
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 6; ++i) v.thresholds[f][i] = kFrame[rows][f][i];
}

bool RowsKnown(const VdpState& v) {
    for (const auto& rows : kFrame) {
        bool same = true;
        for (int f = 0; f < 2; ++f)
            for (int i = 0; i < 6; ++i) same = same && v.thresholds[f][i] == rows[f][i];
        if (same) return true;
    }
    return false;
}

bool PhasesKnown(const VdpState& v) {
    for (const auto& dots : kLine)
        for (u32 scale : {2u, 4u}) {
            bool same = true;
            for (int i = 0; i < 4; ++i) same = same && v.phaseCycles[i] == dots[i] * scale;
            if (same) return true;
        }
    return false;
}

}  // namespace

void Machine::VdpReset() {
    vdp = VdpState{};
    vdp.field = 1;
    vdp.width = 320;
    vdp.height = 224;
    for (int i = 0; i < 4; ++i) vdp.phaseCycles[i] = kLine[0][i] * 4;
    SetRows(vdp, kRows224);
    vdp.modeDirty = 1;
    // The constructor sets the state before the renderer exists.
    if (!renderer) return;
    renderer->Reset(true);
    for (u32 offset = 0; offset < 512; offset += 2) renderer->WriteVdp2Reg(offset, 0);
    renderer->SetField(true);
    VdpUpdateResolution();
    vdp.nextEvent = cycles + vdp.phaseCycles[0];
}

// Applies a TVMD written since the last update (at the display-mode latch line).
void Machine::VdpUpdateResolution() {
    if (!vdp.modeDirty) return;
    vdp.modeDirty = 0;
    u16 tvmd = vdp.regs[0];
    vdp.width = kWidths[tvmd & 3];
    u32 scale = (tvmd & 0x02) ? 2 : 4;
    for (int i = 0; i < 4; ++i) vdp.phaseCycles[i] = kLine[tvmd & 7][i] * scale;
    bool exclusive = tvmd & 0x04;
    if (exclusive) {
        vdp.height = 480;
        SetRows(vdp, kRowsExclusive);
    } else {
        bool lines240 = tvmd & 0x10;
        vdp.height = lines240 ? 240 : 224;
        if (tvmd & 0x80) vdp.height *= 2;
        SetRows(vdp, lines240 ? kRows240 : kRows224);
    }
    vdp.fieldIndex = (tvmd & 0x80) ? vdp.field : 0;
    if (renderer) renderer->SetResolution(vdp.width, vdp.height, exclusive);
}

// The next horizontal phase of the current line has come.
void Machine::VdpPhase() {
    vdp.phase = (vdp.phase + 1) & 3;
    const u32* rows = vdp.thresholds[vdp.fieldIndex];
    switch (vdp.phase) {
        case 0:  // start of the active part
            if (vdp.section == 0) {
                if (vdp.line == rows[0] - kReportLineLead) {
                    smpc.peripheralAtLine = 0;
                    if (smpc.sf && smpc.peripheralPending && smpc.peripheralEnabled)
                        smpc.commandDue = cycles ? cycles : 1;
                }
                renderer->RenderLine(vdp.line);
            }
            break;
        case 1:  // H-blank in
            vdp.hblank = 1;
            ScuRaise(2);
            ScuHblankTimers();
            ScuTriggerDma(2);
            if (!vdp.vblank) slave.SetExternalInterrupt(2, 0x41);
            if (vdp.line == rows[0]) {  // first V-blank line: the field changes
                vdp.vblankEraseLatched = vdp.vblankErase;
                if (vdp.regs[0] & 0xC0) {
                    vdp.field ^= 1;
                    vdp.fieldIndex = vdp.field;
                    renderer->SetField(vdp.field);
                } else if (vdp.field == 0) {
                    vdp.field = 1;
                    vdp.fieldIndex = 0;
                    renderer->SetField(true);
                }
            }
            break;
        case 2: break;
        case 3:  // end of line
            if (vdp.section == 5) VdpFrameChange();
            vdp.hblank = 0;
            if (vdp.section == 0 && !vdp.vblank) slave.SetExternalInterrupt(0, 0);
            VdpLineEnd();
            break;
    }
    vdp.nextEvent += vdp.phaseCycles[vdp.phase];
}

// Moves to the next line and runs the action of every section it enters.
void Machine::VdpLineEnd() {
    vdp.line += 1;
    while (vdp.line >= vdp.thresholds[vdp.fieldIndex][vdp.section]) {
        vdp.section += 1;
        switch (vdp.section) {
            case 1:  // V-blank in
                vdp.vblank = 1;
                ScuRaise(0);
                ScuTriggerDma(0);
                slave.SetExternalInterrupt(6, 0x43);
                smpc.peripheralPending = 0;
                break;
            case 2:  // frame end
                renderer->EndFrame();
                frameDone = true;
                if (vdp.eraseAtFrameEnd) {
                    vdp.eraseAtFrameEnd = 0;
                    renderer->EraseFramebuffer(0);
                }
                break;
            case 3: break;
            case 4:  // display-mode latch
                if (vdp.modeDirty) VdpUpdateResolution();
                renderer->LatchDisplayMode();
                break;
            case 5:  // V-blank out
                renderer->BeginFrame();
                vdp.vblank = 0;
                ScuRaise(1);
                ScuVblankOutTimers();
                ScuTriggerDma(1);
                slave.SetExternalInterrupt(4, 0x42);
                break;
            default:  // the frame's last line has passed
                vdp.section = 0;
                vdp.line = 0;
                break;
        }
    }
}

// At the end of the V-blank-out line. Automatic mode changes framebuffers every
// frame and erases at the next frame end; manual mode acts on an FBCR written
// since the last change: bit 0 set changes, clear erases. With erase during
// V-blank (latched at V-blank in) the draw framebuffer is erased now as well.
void Machine::VdpFrameChange() {
    bool change = false;
    bool eraseLater = false;
    if (!vdp.changeManual) {
        change = true;
        eraseLater = true;
        vdp.fbcrWritten = 0;
    } else if (vdp.fbcrWritten) {
        vdp.fbcrWritten = 0;
        change = vdp.changeRequest;
        eraseLater = !vdp.changeRequest;
    }
    if (vdp.vblankEraseLatched) {
        const u32* rows = vdp.thresholds[vdp.fieldIndex];
        u64 lineCycles = u64(vdp.phaseCycles[0]) + vdp.phaseCycles[1] + vdp.phaseCycles[2] + vdp.phaseCycles[3];
        renderer->EraseFramebuffer((lineCycles - kEraseLineOverhead) * (rows[5] - rows[0]));
    }
    if (eraseLater) vdp.eraseAtFrameEnd = 1;
    if (change) {
        vdp.latchedCommandAddress = vdp.commandAddress;
        vdp.drawEndedBefore = vdp.drawEnded;
        vdp.drawEnded = 0;
        renderer->SwapFramebuffer();
        if (vdp.ptmr & 2) Vdp1Draw();
    }
}

// Walks the VDP1 command list from address 0, handing each drawable command
// to the renderer. Only a list that ends with an end command raises the
// draw-end interrupt, 64 cycles per command walked plus 2,000 later.
void Machine::Vdp1Draw() {
    vdp.drawEnded = 0;
    renderer->BeginDrawing();
    u32 address = 0;
    u32 walked = 0;
    bool holding = false;
    u32 returnAddress = 0;
    for (;;) {
        u16 c = LoadBe16(vdp1Ram.data() + address);
        vdp.commandAddress = address;
        if (c & 0x8000) {
            renderer->EndDrawing();
            vdp.drawEnd = cycles + walked * kCyclesPerCommand + kDrawBaseCycles;
            return;
        }
        if (!(c & 0x4000) && (c & 0xF) <= 11) renderer->DrawCommand(address);
        u32 link = (u32(LoadBe16(vdp1Ram.data() + address + 2)) * 8) & 0x7FFE0;
        u32 next = address + 32;
        switch ((c >> 12) & 3) {
            case 0: break;
            case 1: next = link; break;
            case 2:
                next = link;
                if (!holding) {
                    holding = true;
                    returnAddress = address + 32;
                }
                break;
            case 3:
                if (holding) {
                    holding = false;
                    next = returnAddress;
                }
                break;
        }
        if (next == address) break;
        address = next & 0x7FFE0;
        if (++walked == kMaxCommands) break;
    }
    renderer->EndDrawing();
}

// VDP1 registers (offset = address & 0x1E). Writes: 0x00 TVMR (bit 3 erase
// during V-blank), 0x02 FBCR (bit 0 change, bit 1 manual), 0x04 PTMR (1 draw
// now, 2 draw at every frame change), 0x06-0x0A erase registers. Reads: 0x10
// EDSR, 0x12 LOPR, 0x14 COPR, 0x16 MODR; everything else reads 0.
u16 Machine::Vdp1ReadRegister(u32 offset) {
    switch (offset & 0x1E) {
        case 0x10: return u16(vdp.drawEnded << 1 | vdp.drawEndedBefore);
        case 0x12: return u16(vdp.latchedCommandAddress >> 3);
        case 0x14: return u16(vdp.commandAddress >> 3);
        case 0x16: return u16(0x1000 | ((vdp.fbcr << 3) & 0xF0) | (vdp.tvmr & 0xF));
        default: return 0;
    }
}

void Machine::Vdp1WriteRegister(u32 offset, u16 value) {
    offset &= 0x1E;
    switch (offset) {
        case 0x00:
            vdp.tvmr = value;
            vdp.vblankErase = (value >> 3) & 1;
            break;
        case 0x02:
            vdp.fbcr = value;
            vdp.changeRequest = value & 1;
            vdp.changeManual = (value >> 1) & 1;
            vdp.fbcrWritten = 1;
            break;
        case 0x04:
            vdp.ptmr = value & 3;
            if (vdp.ptmr == 1) Vdp1Draw();
            break;
        case 0x06: vdp.ewdr = value; break;
        case 0x08: vdp.ewlr = value; break;
        case 0x0A: vdp.ewrr = value; break;
        default: break;
    }
    renderer->WriteVdp1Reg(offset, value);
}

// VDP2 registers (offset = address & 0x1FE). Reads: TVMD, EXTEN, VRSIZE and
// RAMCTL as written; TVSTAT (bit 3 V-blank, bit 2 H-blank, bit 1 field); VCNT
// (doubled with the field in its low bit in double-density interlace); the rest 0.
u16 Machine::Vdp2ReadRegister(u32 offset) {
    switch (offset & 0x1FE) {
        case 0x00:
        case 0x02:
        case 0x06:
        case 0x0E: return vdp.regs[(offset & 0x1FE) / 2];
        case 0x04: return u16(0x0200 | vdp.vblank << 3 | vdp.hblank << 2 | vdp.field << 1);
        case 0x0A:
            if ((vdp.regs[0] & 0xC0) == 0xC0) return u16(vdp.line << 1 | (vdp.field ^ 1));
            return vdp.line;
        default: return 0;
    }
}

void Machine::Vdp2WriteRegister(u32 offset, u16 value) {
    offset &= 0x1FE;
    // Compare before storing: the change is applied at the latch line.
    if (offset == 0 && value != vdp.regs[0]) vdp.modeDirty = 1;
    vdp.regs[offset / 2] = value;
    renderer->WriteVdp2Reg(offset, value);
}

// A record loaded from a state file: the fields that index the tables or bound
// the timing loops must be ones the machine can reach; flags are held to one
// bit and addresses to VDP1 VRAM.
bool Machine::VdpCheck(VdpState& s) {
    if (s.phase > 3 || s.section > 5 || s.fieldIndex > 1) return false;
    if (!RowsKnown(s) || !PhasesKnown(s)) return false;
    if (s.line >= s.thresholds[s.fieldIndex][5]) return false;
    bool widthKnown = false;
    for (u32 w : kWidths) widthKnown = widthKnown || s.width == w;
    if (!widthKnown) return false;
    if (s.height != 224 && s.height != 240 && s.height != 448 && s.height != 480) return false;
    s.hblank &= 1;
    s.vblank &= 1;
    s.field &= 1;
    s.modeDirty &= 1;
    s.ptmr &= 3;
    s.changeManual &= 1;
    s.changeRequest &= 1;
    s.fbcrWritten &= 1;
    s.vblankErase &= 1;
    s.vblankEraseLatched &= 1;
    s.eraseAtFrameEnd &= 1;
    s.drawEnded &= 1;
    s.drawEndedBefore &= 1;
    s.commandAddress &= 0x7FFE0;
    s.latchedCommandAddress &= 0x7FFE0;
    s.reserved0 = 0;
    for (u8& b : s.pad0) b = 0;
    for (u8& b : s.pad1) b = 0;
    for (u8& b : s.reserved1) b = 0;
    for (u8& b : s.pad2) b = 0;
    for (u8& b : s.pad3) b = 0;
    return true;
}

}  // namespace morvane::machine
