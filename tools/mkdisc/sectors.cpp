// Self-identifying content and raw CD-ROM sectors (sync, header, EDC, ECC).
#include <array>
#include <cstring>

#include "tools/mkdisc/mkdisc.h"

namespace morvane::mkdisc {
namespace {

// Both raw sector writers run in one order: sync and header, user data, EDC, then ECC. The order
// matters because the parity covers the stored EDC. The EDC and ECC steps look up bytes in these
// shared tables, while the self-identifying content is computed straight from FAD and position.
struct Tables {
    std::array<u8, 256> eccF{};  // multiplication by alpha in GF(2^8), x^8+x^4+x^3+x^2+1
    std::array<u8, 256> eccB{};  // division of x by (1 + alpha)
    std::array<u32, 256> edc{};
    Tables() {
        for (u32 i = 0; i < 256; ++i) {
            u32 j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            eccF[i] = u8(j);
            // i ^ j is (1 + alpha) times i, which differs for every i, so this inverse fills all
            // 256 slots.
            eccB[i ^ j] = u8(i);
            u32 crc = i;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
            edc[i] = crc;
        }
    }
};

const Tables& Lut() {
    // Built on first use, then shared read-only by later calls.
    static const Tables tables;
    return tables;
}

// One of the two Reed-Solomon product codes over the 2,064 bytes from the
// header on (P: 86 columns of 24 bytes; Q: 52 diagonals of 43 bytes).
void EccBlock(const u8* src, u32 majorCount, u32 minorCount, u32 majorMult, u32 minorInc, u8* dest) {
    const Tables& t = Lut();
    u32 size = majorCount * minorCount;
    for (u32 major = 0; major < majorCount; ++major) {
        u32 index = (major >> 1) * majorMult + (major & 1);
        u8 a = 0, b = 0;
        for (u32 minor = 0; minor < minorCount; ++minor) {
            u8 value = src[index];
            index += minorInc;
            // Diagonals wrap round: Q diagonal 51 starts at 2151, and 2151 + 88 = 2239 becomes 3.
            if (index >= size) index -= size;
            a ^= value;
            b ^= value;
            a = t.eccF[a];
        }
        // Solves for the first parity byte so that both sums over the column, the plain XOR and
        // the alpha-weighted one, come to zero.
        a = t.eccB[t.eccF[a] ^ b];
        dest[major] = a;
        dest[major + majorCount] = a ^ b;
    }
}

void Ecc(u8* sector) {
    EccBlock(sector + 12, 86, 24, 2, 86, sector + 0x81C);
    // Q must follow P: its 52 * 43 = 2,236 bytes are the 2,064 from the header on plus the 172 P
    // parity bytes just written.
    EccBlock(sector + 12, 52, 43, 86, 88, sector + 0x8C8);
}

u8 Bcd(u32 value) {
    return u8((value / 10) << 4 | (value % 10));
}

void SyncAndHeader(u32 fad, u8 mode, u8* out) {
    out[0] = 0;
    std::memset(out + 1, 0xFF, 10);
    out[11] = 0;
    // Minutes, seconds and frames at 75 frames a second: FAD 4650 gives 01 02 00. Two BCD digits
    // hold minutes up to 99, so fad must stay below 450,000.
    out[12] = Bcd(fad / 4500);
    out[13] = Bcd(fad / 75 % 60);
    out[14] = Bcd(fad % 75);
    out[15] = mode;
}

void PutLe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}

}  // namespace

// At FAD 150, positions 8-15 hold 00 00 00 96 00 08 FF 69.
u8 DataByte(u32 fad, u32 pos) {
    u32 k = pos & 7;
    switch (k) {
        case 0: return u8(fad >> 24);
        case 1: return u8(fad >> 16);
        case 2: return u8(fad >> 8);
        case 3: return u8(fad);
        case 4: return u8((pos - k) >> 8);
        case 5: return u8(pos - k);
        case 6: return u8(~fad >> 8);
        default: return u8(~fad);
    }
}

void DataSector(u32 fad, u8* out) {
    for (u32 p = 0; p < 2048; ++p) out[p] = DataByte(fad, p);
}

void AudioPair(u32 fad, u32 pair, i16& left, i16& right) {
    left = i16(u16(fad & 0xFFFF));
    // Pair numbers up to 587 fit in the low 10 bits, leaving six for the high part of the FAD.
    right = i16(u16(pair | ((fad >> 16) << 10)));
}

void AudioSector(u32 fad, u8* out) {
    for (u32 i = 0; i < 588; ++i) {
        i16 left, right;
        AudioPair(fad, i, left, right);
        out[4 * i + 0] = u8(u16(left));
        out[4 * i + 1] = u8(u16(left) >> 8);
        out[4 * i + 2] = u8(u16(right));
        out[4 * i + 3] = u8(u16(right) >> 8);
    }
}

u32 Edc(const u8* data, size_t size) {
    const Tables& t = Lut();
    u32 edc = 0;
    for (size_t i = 0; i < size; ++i) edc = (edc >> 8) ^ t.edc[(edc ^ data[i]) & 0xFF];
    return edc;
}

void RawMode1Sector(u32 fad, const u8* data, u8* out) {
    SyncAndHeader(fad, 1, out);
    std::memcpy(out + 16, data, 2048);
    PutLe32(out + 0x810, Edc(out, 0x810));
    std::memset(out + 0x814, 0, 8);
    Ecc(out);
}

void RawMode2Sector(u32 fad, const u8* data, u8* out) {
    SyncAndHeader(fad, 2, out);
    static constexpr u8 kSubheader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    std::memcpy(out + 16, kSubheader, 8);
    std::memcpy(out + 24, data, 2048);
    PutLe32(out + 0x818, Edc(out + 16, 0x808));
    // Form 1 parity is computed as if the header were zero.
    u8 header[4];
    std::memcpy(header, out + 12, 4);
    // The EDC above starts at the subheader, so only the parity depends on this zeroing.
    std::memset(out + 12, 0, 4);
    Ecc(out);
    std::memcpy(out + 12, header, 4);
}

}  // namespace morvane::mkdisc
