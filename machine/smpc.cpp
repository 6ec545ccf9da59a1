// SMPC: register writes, commands (which complete a fixed time after they are
// written), and the status and peripheral reports.
#include "machine/machine.h"

namespace morvane::machine {
namespace {

constexpr u64 kCommandCycles = 240;
constexpr u64 kLongCommandCycles = 200000;  // system reset and clock changes
constexpr u64 kContinueCycles = 1000;
constexpr i64 kDefaultClock = 820454400;  // 1996-01-01 00:00:00 UTC

u8 Bcd(i64 v) {
    v %= 100;
    return u8((v / 10) << 4 | (v % 10));
}

struct CivilTime {
    i64 year;
    u32 month, day, weekday, hour, minute, second;
};

// Seconds since 1970 to the UTC calendar (proleptic Gregorian), weekday 0 = Sunday.
CivilTime BreakDown(i64 t) {
    i64 days = t / 86400;
    i64 secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    CivilTime c{};
    c.hour = u32(secs / 3600);
    c.minute = u32(secs / 60 % 60);
    c.second = u32(secs % 60);
    c.weekday = u32(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    i64 z = days + 719468;
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    c.day = u32(doy - (153 * mp + 2) / 5 + 1);
    c.month = u32(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

}  // namespace

// Register writes (register = address & 0x7F):
//   0x01-0x0D  IREG0-6 (an even number writes the IREG below it); IREG0 while
//              peripheral data are pending: bit 7 continue, bit 6 break
//   0x1F       COMREG: starts a command unless one is pending
//   0x63       SF: any write sets it
//   0x75-0x7F  PDR1, PDR2, DDR1, DDR2, IOSEL, EXLE: storage only
void Machine::SmpcWrite(u32 reg, u8 value) {
    reg &= 0x7F;
    if (reg >= 0x01 && reg <= 0x0D) {
        smpc.ireg[(reg - 1) / 2] = value;
        if (reg == 0x01 && smpc.peripheralPending) {
            if (value & 0x80) {
                smpc.sf = 1;
                if (!smpc.peripheralAtLine) smpc.commandDue = cycles + kContinueCycles;
            } else if (value & 0x40) {
                smpc.peripheralPending = 0;
            }
        }
        return;
    }
    switch (reg) {
        case 0x1F:
            if (smpc.commandDue) return;
            smpc.comreg = value;
            ++smpcCommandCounts[value];
            smpc.commandDue =
                cycles + (value == 0x0D || value == 0x0E || value == 0x0F ? kLongCommandCycles : kCommandCycles);
            break;
        case 0x63: smpc.sf = 1; break;
        case 0x75: smpc.pdr1 = value; break;
        case 0x77: smpc.pdr2 = value; break;
        case 0x79: smpc.ddr1 = value; break;
        case 0x7B: smpc.ddr2 = value; break;
        case 0x7D: smpc.iosel = value; break;
        case 0x7F: smpc.exle = value; break;
        default: break;
    }
}

void Machine::SmpcCommand() {
    u8 code = smpc.comreg;
    smpc.oreg[31] = code;
    switch (code) {
        case 0x02:  // slave on
            if (!slaveRunning) {
                slaveRunning = true;
                slave.Reset(true);
                slaveLag = 0;
            }
            break;
        case 0x03: slaveRunning = false; break;
        case 0x06:  // sound on
            if (!m68kRunning) {
                m68kRunning = true;
                m68k.Reset(true);
                m68kCarry = 0;
            }
            break;
        case 0x07: m68kRunning = false; break;
        case 0x0D:
            Reset(false);  // resets this state as well
            return;
        case 0x0E:
        case 0x0F:  // clock change: 352-dot (0x0E) or 320-dot (0x0F)
            ScuReset();
            VdpReset();
            chip->Reset();
            slaveRunning = false;
            mode352 = code == 0x0E;
            clockHz = mode352 ? kClockHz352 : kClockHz;
            master.SetNMI();
            break;
        case 0x10: {  // status and peripheral report
            if (smpc.peripheralPending) {
                SmpcPeripheralReport();
            } else {
                u8 i1 = smpc.ireg[1];
                smpc.peripheralAtLine = (i1 & 0x02) ? 0 : 1;
                smpc.port2Mode = (i1 >> 6) & 3;
                smpc.port1Mode = (i1 >> 4) & 3;
                smpc.peripheralEnabled = smpc.peripheralPending = (i1 >> 3) & 1;
                if (smpc.ireg[0] == 1)
                    SmpcStatusReport();
                else if (i1 & 0x08)
                    SmpcPeripheralReport();
            }
            smpc.sf = 0;
            ScuRaise(7);
            return;
        }
        case 0x17:
            for (int i = 0; i < 4; ++i) smpc.smem[i] = smpc.ireg[i];
            break;
        case 0x18: master.SetNMI(); break;
        case 0x19: smpc.resetDisabled = 0; break;
        case 0x1A: smpc.resetDisabled = 1; break;
        default: break;
    }
    smpc.sf = 0;
}

void Machine::SmpcStatusReport() {
    smpc.sr = u8(0x40 | (smpc.peripheralEnabled ? 0x20 : 0) | (smpc.port2Mode & 3) << 2 | (smpc.port1Mode & 3));
    CivilTime c = BreakDown(clockSource ? clockSource() : kDefaultClock);
    u8* o = smpc.oreg;
    o[0] = u8(0x80 | (smpc.resetDisabled & 1) << 6);
    o[1] = Bcd(c.year / 100);
    o[2] = Bcd(c.year % 100);
    o[3] = u8(c.weekday << 4 | c.month);
    o[4] = Bcd(c.day);
    o[5] = Bcd(c.hour);
    o[6] = Bcd(c.minute);
    o[7] = Bcd(c.second);
    o[8] = 0x00;
    o[9] = 0x04;
    o[10] = u8(0x34 | (mode352 ? 0x40 : 0));
    o[11] = 0x00;
    for (int i = 0; i < 4; ++i) o[12 + i] = smpc.smem[i];
}

// Two standard pads, buttons active low; the report goes out 32 bytes at a time.
void Machine::SmpcPeripheralReport() {
    bool first = smpc.reportPos == 0;
    if (first) {
        smpc.reportLength = 0;
        for (int port = 0; port < 2; ++port) {
            u16 w = padReader ? padReader(port) : 0;
            u8* r = smpc.report + smpc.reportLength;
            r[0] = 0xF1;
            r[1] = 0x02;
            r[2] = u8(~w >> 8);
            r[3] = u8(~w | 0x07);
            smpc.reportLength += 4;
        }
    }
    for (u8& o : smpc.oreg) o = 0xFF;
    u32 n = smpc.reportLength - smpc.reportPos;
    if (n > 32) n = 32;
    for (u32 i = 0; i < n; ++i) smpc.oreg[i] = smpc.report[smpc.reportPos + i];
    smpc.reportPos += n;
    if (smpc.reportPos >= smpc.reportLength) {
        smpc.reportPos = 0;
        smpc.peripheralPending = 0;
        smpc.peripheralAtLine = 0;
    }
    smpc.sr = u8(0x80 | (first ? 0x40 : 0) | (smpc.peripheralPending & 1) << 5 | (smpc.port2Mode & 3) << 2 |
                 (smpc.port1Mode & 3));
}

// A record loaded from a state file: the report position must lie inside the
// report; flags and port modes are held to their widths.
bool Machine::SmpcCheck(SmpcState& s) {
    if (s.reportLength > sizeof s.report || s.reportPos > s.reportLength) return false;
    s.sf &= 1;
    s.peripheralPending &= 1;
    s.peripheralAtLine &= 1;
    s.peripheralEnabled &= 1;
    s.resetDisabled &= 1;
    s.port1Mode &= 3;
    s.port2Mode &= 3;
    for (u8& b : s.pad0) b = 0;
    for (u8& b : s.pad1) b = 0;
    return true;
}

}  // namespace morvane::machine
