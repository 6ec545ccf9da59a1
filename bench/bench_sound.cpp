// Sound throughput: one emulated second (44,100 samples) per item with all 32
// voices playing and a full 128-step effects program, for the chip alone and
// for the 68000 and the chip together.
#include <benchmark/benchmark.h>

#include <vector>

#include "machine/chip.h"
#include "machine/machine.h"

namespace {

using namespace morvane;

constexpr int kSamplesPerSecond = 44100;

u64 Next(u64& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

// Program step fields, by their bit numbers.
struct Op {
    u32 tra = 0, twt = 0, twa = 0, xsel = 0, ysel = 0, ira = 0, iwt = 0, iwa = 0, table = 0, mwt = 0, mrd = 0, ewt = 0,
        ewa = 0, adrl = 0, frcl = 0, shift = 0, yrl = 0, negb = 0, zero = 0, bsel = 0, coef = 0, nofl = 0, masa = 0,
        adreb = 0, nxadr = 0;
    u64 Bits() const {
        return u64(tra) << 56 | u64(twt) << 55 | u64(twa) << 48 | u64(xsel) << 47 | u64(ysel) << 45 | u64(ira) << 38 |
               u64(iwt) << 37 | u64(iwa) << 32 | u64(table) << 31 | u64(mwt) << 30 | u64(mrd) << 29 | u64(ewt) << 28 |
               u64(ewa) << 24 | u64(adrl) << 23 | u64(frcl) << 22 | u64(shift) << 20 | u64(yrl) << 19 |
               u64(negb) << 18 | u64(zero) << 17 | u64(bsel) << 16 | u64(coef) << 9 | u64(nofl) << 8 | u64(masa) << 2 |
               u64(adreb) << 1 | u64(nxadr);
    }
};

// A reverb-shaped program over all 128 steps: 32 ring reads moved into the
// memory inputs, 16 ring writes, multiply-accumulates over the mix inputs,
// the memory inputs and the work registers, and 16 effect outputs.
std::vector<u64> Reverb() {
    std::vector<u64> steps;
    for (u32 b = 0; b < 16; ++b) {
        const u32 c = b * 4;
        steps.push_back(Op{.xsel = 1, .ysel = 1, .ira = 0x20 + b, .zero = 1, .coef = c, .masa = b}.Bits());
        steps.push_back(Op{.tra = b, .ysel = 1, .mrd = 1, .bsel = 1, .coef = c + 1, .masa = b + 1}.Bits());
        steps.push_back(Op{.tra = b + 16, .ysel = 1, .bsel = 1, .coef = c + 2, .masa = b + 2}.Bits());
        steps.push_back(
            Op{.xsel = 1, .ysel = 1, .ira = b, .iwt = 1, .iwa = b, .mrd = 1, .bsel = 1, .coef = c + 3, .masa = b + 3}
                .Bits());
        steps.push_back(Op{.twt = 1,
                           .twa = b,
                           .xsel = 1,
                           .ysel = 1,
                           .ira = (b + 7) & 31,
                           .mwt = 1,
                           .bsel = 1,
                           .coef = c,
                           .masa = b + 4}
                            .Bits());
        steps.push_back(Op{.tra = b + 32,
                           .ysel = 0,
                           .ira = 0x30,
                           .iwt = 1,
                           .iwa = b + 16,
                           .frcl = 1,
                           .yrl = 1,
                           .bsel = 1,
                           .masa = b + 5}
                            .Bits());
        steps.push_back(Op{.tra = b + 48, .ysel = 2, .ewt = 1, .ewa = b, .shift = 1, .bsel = 1, .masa = b + 6}.Bits());
        steps.push_back(Op{.xsel = 1, .ysel = 3, .ira = 0x31, .adrl = 1, .negb = 1, .bsel = 1, .masa = b + 7}.Bits());
    }
    return steps;
}

// Every field random: the costliest program for a branch predictor.
std::vector<u64> Random(u64& seed) {
    std::vector<u64> steps(128);
    for (u64& w : steps) w = Next(seed) | 1;
    return steps;
}

// What a real sample also carries: a CD-audio pair pulled every sample (as
// the shell's CD-audio player hands them over) and a sink that takes every
// output pair. The sink folds the pairs into a checksum and counts them, so
// none of the work can be dropped, and the counters show that each emulated
// second delivered its 44,100 pairs.
u32 g_cdPhase = 0;
bool CdRamp(i16& left, i16& right) {
    g_cdPhase += 0x9E37;
    left = i16(g_cdPhase >> 3);
    right = i16(~g_cdPhase >> 4);
    return true;
}

struct Output {
    u64 checksum = 0;
    u64 samples = 0;
    void Attach(sound::Chip& chip) {
        chip.cdAudio = &CdRamp;
        chip.sampleSink = [this](i16 l, i16 r) {
            checksum = checksum * 31 + u16(l) + (u32(u16(r)) << 16);
            ++samples;
        };
    }
    void Report(benchmark::State& state) const {
        benchmark::DoNotOptimize(checksum);
        state.counters["samples"] = double(samples) / double(state.iterations());
    }
};

// All voices keyed on (mixed formats, loop modes, LFOs, modulation, sends)
// and every effects step in use.
void Load(sound::Chip& chip, std::vector<u8>& ram, bool randomProgram) {
    u64 seed = 0x9E3779B97F4A7C15ull;
    for (u8& b : ram) b = u8(Next(seed));
    auto reg = [&](u32 slot, u32 r, u32 v) { chip.Write(slot * 0x20 + r * 2, u16(v), true); };
    chip.Write(0x400, 15, true);
    chip.Write(0x402, 0x10, true);  // ring base
    for (u32 s = 0; s < 32; ++s) {
        const u32 start = 0x10000 + s * 0x2000;
        reg(s, 0, (start >> 16) | (s & 1) << 4 | (1 + s % 3) << 5 | 0x0800);
        reg(s, 1, start);
        reg(s, 2, 0x100 + s);
        reg(s, 3, 0xF00 + 7 * s);
        reg(s, 4, 28 | 6 << 6);  // decay 2 rate 0: voices sustain
        reg(s, 5, 8 | 20 << 5 | 15 << 10);
        reg(s, 6, s * 2);
        reg(s, 7, s % 4 == 3 ? (7 << 12 | 5 << 6 | 30) : 0);
        reg(s, 8, (s * 53) & 0x7FF);
        reg(s, 9, (s % 8) | (s % 4) << 3 | (s % 8) << 5 | (s % 4) << 8 | (10 + s % 16) << 10);
        reg(s, 10, 5 | (s % 16) << 3);
        reg(s, 11, 5 << 13 | (s % 32) << 8 | 4 << 5 | (31 - s));
    }
    for (u32 i = 0; i < 64; ++i) chip.Write(0x700 + 2 * i, u16(Next(seed)), true);
    for (u32 i = 0; i < 32; ++i) chip.Write(0x780 + 2 * i, u16(Next(seed) & 0x1FFF), true);
    const std::vector<u64> program = randomProgram ? Random(seed) : Reverb();
    for (u32 w = 0; w < 512; ++w) chip.Write(0x800 + 2 * w, u16(program[w / 4] >> (48 - 16 * (w % 4))), true);
    chip.Write(0x000, chip.Read(0x000, true) | 0x1000, true);
}

// One emulated second of the chip alone; argument 1 runs the random program.
void ChipSecond(benchmark::State& state) {
    std::vector<u8> ram(512 << 10);
    sound::Chip chip(ram.data());
    Output output;
    output.Attach(chip);
    Load(chip, ram, state.range(0) != 0);
    for (auto _ : state) {
        for (int n = 0; n < kSamplesPerSecond; ++n)
            for (u32 a = 0; a < 32; ++a) chip.Step(a);
    }
    output.Report(state);
    int playing = 0;
    for (const auto& s : chip.slots) playing += s.active;
    state.counters["voices"] = playing;
    state.counters["dspSteps"] = chip.dsp.length;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ChipSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A sound driver at 0x1000 (m68k-linux-gnu-as -m68000): a busy main loop and
// a timer-A handler (level 3) that bumps the pitch of all 32 voices.
//   start: move.w  #0x2000,sr
//   outer: lea     0x2000,a0
//          lea     0x4000,a1
//          move.w  #255,d5
//   inner: move.w  (a0)+,d0
//          add.w   d0,d1
//          move.w  d1,d2
//          lsr.w   #3,d2
//          andi.w  #31,d2
//          move.b  (0,a1,d2.w),d3
//          cmpi.b  #64,d3
//          bcs.s   1f
//          addq.w  #1,d4
//   1:     move.w  d1,(a1)
//          dbra    d5,inner
//          bra.s   outer
//   timer: movem.l d0/a0,-(sp)            ; at 0x1030
//          move.w  #0x40,0x100422          ; acknowledge timer A
//          lea     0x100010,a0             ; slot 0, pitch register
//          moveq   #31,d0
//   2:     addq.w  #1,(a0)
//          lea     0x20(a0),a0
//          dbra    d0,2b
//          movem.l (sp)+,d0/a0
//          rte
constexpr u16 kDriver[] = {0x46FC, 0x2000, 0x41F8, 0x2000, 0x43F8, 0x4000, 0x3A3C, 0x00FF, 0x3018, 0xD240, 0x3401,
                           0xE64A, 0x0242, 0x001F, 0x1631, 0x2000, 0x0C03, 0x0040, 0x6502, 0x5244, 0x3281, 0x51CD,
                           0xFFE4, 0x60D4, 0x48E7, 0x8080, 0x33FC, 0x0040, 0x0010, 0x0422, 0x41F9, 0x0010, 0x0010,
                           0x701F, 0x5250, 0x41E8, 0x0020, 0x51C8, 0xFFF8, 0x4CDF, 0x0101, 0x4E73};

void Poke32(std::vector<u8>& ram, u32 address, u32 value) {
    for (int k = 0; k < 4; ++k) ram[address + k] = u8(value >> (24 - 8 * k));
}

// One emulated second of the 68000 and the chip as the scheduler runs them:
// 256 68000 cycles (overshoot carried), then slot steps 0 to 31, per sample.
// Argument 1 runs the random effects program.
void SoundSecond(benchmark::State& state) {
    auto machine = std::make_unique<machine::Machine>();
    sound::Chip& chip = *machine->chip;
    std::vector<u8>& ram = machine->soundRam;
    Output output;
    output.Attach(chip);
    Load(chip, ram, state.range(0) != 0);
    for (u32 i = 0; i < std::size(kDriver); ++i) {
        ram[0x1000 + 2 * i] = u8(kDriver[i] >> 8);
        ram[0x1000 + 2 * i + 1] = u8(kDriver[i]);
    }
    Poke32(ram, 0x00, 0x7F000);     // stack
    Poke32(ram, 0x04, 0x1000);      // entry
    Poke32(ram, 27 * 4, 0x1030);    // level 3 autovector: the timer handler
    chip.Write(0x418, 0xD4, true);  // timer A: every 256 samples
    chip.Write(0x424, 0x40, true);
    chip.Write(0x426, 0x40, true);
    chip.Write(0x41E, 0x40, true);
    sound::M68K& cpu = machine->m68k;
    cpu.Reset(true);
    const u16 pitch0 = chip.Read(0x010, true);
    u64 carry = 0, instructions = 0;
    for (auto _ : state) {
        for (int n = 0; n < kSamplesPerSecond; ++n) {
            u64 c = carry;
            while (c < 256) {
                c += cpu.Step();
                ++instructions;
            }
            carry = c - 256;
            for (u32 a = 0; a < 32; ++a) chip.Step(a);
        }
    }
    output.Report(state);
    state.counters["m68kSteps"] = double(instructions) / double(state.iterations());
    // Each timer interrupt adds one to every voice's pitch register.
    state.counters["timerIrqs"] = double(u16(chip.Read(0x010, true) - pitch0)) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SoundSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
