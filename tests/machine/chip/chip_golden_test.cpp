// Determinism guard for the voice pipeline and the effects processor: every
// field of every slot and every program step takes random values, registers
// change between phases (word and byte writes, key on and off), and the
// output pairs, the interrupt outputs, the saved state and the sound RAM are
// hashed. The expected hashes were recorded once from the straightforward
// implementation, so any change to the chip's fast paths that alters a single
// bit of behaviour shows here.
#include "chip_fixture.h"

namespace chiptest {
namespace {

u64 Next(u64& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

struct Hash {
    u64 h = 0xCBF29CE484222325ull;  // FNV-1a
    void Byte(u8 b) { h = (h ^ b) * 0x100000001B3ull; }
    void Word(u32 v) {
        for (int k = 0; k < 4; ++k) Byte(u8(v >> (8 * k)));
    }
    void Bytes(const std::vector<u8>& v) {
        for (u8 b : v) Byte(b);
    }
};

u32 g_cdPhase = 0;
bool CdRamp(i16& left, i16& right) {
    ++g_cdPhase;
    if (g_cdPhase % 97 == 0) return false;  // now and then no CD audio
    left = i16(g_cdPhase * 613);
    right = i16(~(g_cdPhase * 1021));
    return true;
}

struct ChipGolden : ChipFixture {
    u64 seed = 0x2545F4914F6CDD1Dull;
    Hash hash;

    ChipGolden() {
        g_cdPhase = 0;
        chip.cdAudio = &CdRamp;
        for (u8& b : ram) b = u8(Next(seed));
    }

    // Random registers for one slot. Even slots get envelopes that sustain
    // (attack 31, decay 2 off, sometimes bypassed) so they keep playing; odd
    // slots take any envelope.
    void RandomSlot(u32 s) {
        for (u32 r = 1; r < 12; ++r) Reg(s, r, u16(Next(seed)));
        if (s % 2 == 0) {
            Reg(s, 4, u16(31 | (Next(seed) & 0x7C0)));
            Reg(s, 5, u16(Next(seed) & 0xBFFF));
        }
        if (s % 3 == 0) {  // short loops: every loop mode turns often
            const u16 loopStart = u16(Next(seed) & 0xFF);
            Reg(s, 2, loopStart);
            Reg(s, 3, u16(loopStart + 1 + (Next(seed) & 0x3FF)));
        }
        u16 r0 = u16(Next(seed) & 0x0FFF);
        if (Next(seed) % 4) r0 &= u16(~0x180);  // mostly sound RAM
        Reg(s, 0, u16(r0 | kKeyOn));
    }

    void RandomProgram(u32 words) {
        for (u32 w = 0; w < words; ++w) chip.Write(0x800 + 2 * w, u16(Next(seed)), true);
    }

    void Run(int samples) {
        const size_t first = out.size();
        Samples(samples);
        for (size_t i = first; i < out.size(); ++i) hash.Word(u32(u16(out[i].first)) | u32(u16(out[i].second)) << 16);
    }

    // The saved section, the sound RAM and the interrupt outputs so far.
    void Checkpoint() {
        std::vector<u8> bytes;
        Archive save{&bytes, 0, true, true};
        chip.Serialize(save);
        hash.Bytes(bytes);
        hash.Bytes(ram);
        for (int l : levels) hash.Byte(u8(l));
        for (bool b : lines) hash.Byte(b);
        levels.clear();
        lines.clear();
    }

    // Phases of random register changes between runs of `samples`.
    void Scenario(int phases, int samples, bool programWrites) {
        chip.Write(0x400, 15, true);
        chip.Write(0x402, u16(Next(seed) & 0x1FF), true);
        for (u32 i = 0; i < 64; ++i) chip.Write(0x700 + 2 * i, u16(Next(seed)), true);
        for (u32 i = 0; i < 32; ++i) chip.Write(0x780 + 2 * i, u16(Next(seed)), true);
        for (u32 s = 0; s < 32; ++s) RandomSlot(s);
        chip.Write(0x42A, 0x7FF, true);
        chip.Write(0x41E, 0x7FF, true);
        chip.Write(0x424, 0x55, true);
        chip.Write(0x428, 0x0F, true);
        chip.Write(0x418, 0x00F0, true);
        KeyExecute(0);
        for (int p = 0; p < phases; ++p) {
            Run(samples);
            Checkpoint();
            // Word and byte writes into random slot registers, pitch included.
            for (int k = 0; k < 24; ++k) {
                const u32 s = u32(Next(seed) & 31), r = 1 + u32(Next(seed) % 11);
                const u64 v = Next(seed);
                if (v & 0x10000)
                    chip.Write(s * 0x20 + r * 2 + ((v >> 17) & 1), u16(v & 0xFF), false);
                else
                    Reg(s, r, u16(v));
            }
            // A few voices re-randomised, others keyed off or on.
            for (int k = 0; k < 4; ++k) RandomSlot(u32(Next(seed) & 31));
            for (u32 s = 0; s < 32; ++s) {
                if (Next(seed) % 3 == 0) Reg(s, 0, u16(chip.Read(s * 0x20, true) ^ kKeyOn));
            }
            KeyExecute(u32(Next(seed) & 31));
            chip.Write(0x400, u16((Next(seed) & 0x10F) | 8), true);  // volume 8-15, wide output sometimes
            chip.Write(0x402, u16(Next(seed) & 0x1FF), true);
            for (u32 i = 0; i < 8; ++i) chip.Write(0x700 + 2 * (Next(seed) & 63), u16(Next(seed)), true);
            for (u32 i = 0; i < 8; ++i) chip.Write(0x780 + 2 * (Next(seed) & 31), u16(Next(seed)), true);
            if (programWrites) {
                for (u32 i = 0; i < 16; ++i) chip.Write(0x800 + 2 * (Next(seed) & 511), u16(Next(seed)), true);
            }
        }
        Run(samples);
        Checkpoint();
    }
};

// All 128 steps with every field random.
TEST_F(ChipGolden, FullRandomProgram) {
    RandomProgram(512);
    ASSERT_EQ(chip.dsp.length, 128);
    Scenario(6, 700, true);
    EXPECT_EQ(hash.h, 10181995745375959961ull);
}

// A short program: steps past `length` only complete pending writes.
TEST_F(ChipGolden, ShortRandomProgram) {
    RandomProgram(60);
    ASSERT_EQ(chip.dsp.length, 61);
    Scenario(6, 700, false);
    ASSERT_EQ(chip.dsp.length, 61);
    EXPECT_EQ(hash.h, 1342195670955932304ull);
}

// Voices that play the words the effects program keeps writing: table-mode
// writes on every step go to the first 256 bytes, which the voices loop over,
// so the order of the effects steps' memory writes against the voices' sample
// reads within one slot step shows in the output.
TEST_F(ChipGolden, VoicesPlayWhatTheEffectsWrite) {
    for (u32 w = 0; w < 128; ++w) {
        u64 step = Next(seed) | u64(0xC0000000);       // table mode, memory write
        if (Next(seed) % 4) step &= ~u64(0x20000000);  // a read now and then
        for (u32 k = 0; k < 4; ++k) chip.Write(0x800 + 8 * w + 2 * k, u16(step >> (48 - 16 * k)), true);
    }
    for (u32 i = 0; i < 32; ++i) chip.Write(0x780 + 2 * i, u16(Next(seed) & 0x3F), true);
    for (u32 i = 0; i < 64; ++i) chip.Write(0x700 + 2 * i, u16(Next(seed)), true);
    chip.Write(0x400, 15, true);
    for (u32 s = 0; s < 32; ++s) {
        const u16 loopStart = u16(Next(seed) & 0x1F);
        Reg(s, 0, u16((s & 1) << 4 | 1 << 5 | kKeyOn));  // 8- and 16-bit, forward loop, from 0
        Reg(s, 1, u16(Next(seed) & 0x3F));
        Reg(s, 2, loopStart);
        Reg(s, 3, u16(loopStart + 1 + (Next(seed) & 0x3F)));
        Reg(s, 4, 31);
        Reg(s, 5, kEgBypass | 15 << 10);
        Reg(s, 6, u16(Next(seed) & 0x13F));
        Reg(s, 8, u16(Next(seed) & 0x1FFF));  // octaves 0 to 3 up
        Reg(s, 10, u16(Next(seed) & 0x7F));
        Reg(s, 11, u16(Next(seed)));
    }
    KeyExecute(0);
    for (int p = 0; p < 4; ++p) {
        Run(600);
        Checkpoint();
    }
    EXPECT_EQ(hash.h, 11418726436802575147ull);
}

}  // namespace
}  // namespace chiptest
