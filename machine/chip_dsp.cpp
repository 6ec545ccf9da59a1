// Effects processor: reset, program length and its part of the register window.
#include "machine/chip.h"

namespace morvane::sound {

void Dsp::Reset() {
    u8* const keep = ram;
    *this = Dsp{};
    ram = keep;
    step = 104;
    ringMask = 0x1FFF;
    mixFresh = 0xFFFF;
}

// Every write adds a step up to 128, and a non-zero step s makes the length at
// least s + 2; clearing the last step shrinks it to the last non-zero one.
void Dsp::UpdateProgramLength(u8 s) {
    int n = length;
    if (program[s] == 0) {
        if (s == n - 1) {
            n = 0;
            for (int i = 127; i >= 0; --i) {
                if (program[i]) {
                    n = i + 1;
                    break;
                }
            }
        }
    } else if (s >= n) {
        n = s + 1;
    }
    length = u8(n < 128 ? n + 1 : n);
}

// 0x600-0xEE3: sound stack, coefficients, address table, program, temp,
// memory inputs, mix inputs, effect outputs and external inputs.
u16 Chip::ReadDsp(u32 offset) const {
    if (offset >= 0x600 && offset < 0x680) return soundStack[(offset >> 1) & 63];
    if (offset >= 0x700 && offset < 0x780) return u16(dsp.coef[(offset >> 1) & 63] << 3);
    if (offset >= 0x780 && offset < 0x7C0) return dsp.memAddr[(offset >> 1) & 31];
    if (offset >= 0x800 && offset < 0xC00)
        return u16(dsp.program[(offset >> 3) & 127] >> ((3 - ((offset >> 1) & 3)) * 16));
    // temp and memIn: the low word holds bits 0-7, the high word bits 8-23.
    if (offset >= 0xC00 && offset < 0xE80) {
        const i32 v = offset < 0xE00 ? dsp.temp[(offset >> 2) & 127] : dsp.memIn[(offset >> 2) & 31];
        return (offset & 2) ? u16(u32(v) >> 8) : u16(v & 0xFF);
    }
    if (offset >= 0xE80 && offset < 0xEC0) {
        const i32 v = dsp.mixIn[(dsp.mixBank ^ 0x10) | ((offset >> 2) & 15)];
        return (offset & 2) ? u16(u32(v) >> 4) : u16(v & 15);
    }
    if (offset >= 0xEC0 && offset < 0xEE0) return u16(dsp.effectOut[(offset >> 1) & 15]);
    if (offset >= 0xEE0 && offset < 0xEE4) return u16(dsp.extIn[(offset >> 1) & 1]);
    return 0;
}

void Chip::WriteDsp(u32 offset, u16 value, u16 mask) {
    auto merge = [&](u16 old) { return u16((old & ~mask) | (value & mask)); };
    if (offset >= 0x600 && offset < 0x680) {
        u16& e = soundStack[(offset >> 1) & 63];
        e = merge(e);
    } else if (offset >= 0x700 && offset < 0x780) {
        u16& e = dsp.coef[(offset >> 1) & 63];
        e = u16(merge(u16(e << 3)) >> 3);
    } else if (offset >= 0x780 && offset < 0x7C0) {
        u16& e = dsp.memAddr[(offset >> 1) & 31];
        e = merge(e);
    } else if (offset >= 0x800 && offset < 0xC00) {
        const u8 s = u8((offset >> 3) & 127);
        const u32 shift = (3 - ((offset >> 1) & 3)) * 16;
        u64& e = dsp.program[s];
        e = (e & ~(u64(0xFFFF) << shift)) | u64(merge(u16(e >> shift))) << shift;
        dsp.UpdateProgramLength(s);
    } else if (offset >= 0xC00 && offset < 0xE80) {
        i32& e = offset < 0xE00 ? dsp.temp[(offset >> 2) & 127] : dsp.memIn[(offset >> 2) & 31];
        if (offset & 2)
            e = SignExtend(u32(merge(u16(u32(e) >> 8))) << 8 | (u32(e) & 0xFF), 24);
        else
            e = i32((u32(e) & ~0xFFu) | (merge(u16(e & 0xFF)) & 0xFF));
    } else if (offset >= 0xE80 && offset < 0xEC0) {
        i32& e = dsp.mixIn[(dsp.mixBank ^ 0x10) | ((offset >> 2) & 15)];
        if (offset & 2)
            e = SignExtend(u32(merge(u16(u32(e) >> 4))) << 4 | (u32(e) & 15), 20);
        else
            e = i32((u32(e) & ~15u) | (merge(u16(e & 15)) & 15));
    } else if (offset >= 0xEC0 && offset < 0xEE0) {
        i16& e = dsp.effectOut[(offset >> 1) & 15];
        e = i16(merge(u16(e)));
    } else if (offset >= 0xEE0 && offset < 0xEE4) {
        i16& e = dsp.extIn[(offset >> 1) & 1];
        e = i16(merge(u16(e)));
    }
}

}  // namespace morvane::sound
