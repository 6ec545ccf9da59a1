/*
 * Turns the raw VDP2 register words into the Vdp2Regs record that the header lays out.
 * ResetDefaults gives the record its starting values, and Decode then rewrites the decoded fields
 * from the raw words. Decode works in dependency order: the scroll screens come first, then the
 * rotation planes that borrow RBG0's and NBG0's character settings, then the shown layers. It ends
 * with AccessCycle, which reads back fields Decode has just stored and works out which layer may
 * read which VRAM bank, and whether its data arrives late or shifted.
 */
#include "video/regs.h"

#include <bit>
#include <cstring>

namespace morvane::video {
namespace {

inline bool Bit(u16 v, u32 n) {
    return (v >> n) & 1;
}

// Each source takes two bits, the area bit below its enable bit, and bit 7 picks the logic. Byte
// 0x83 gives enable[0] = 1, outside[0] = 1 and andLogic = 1. With N = 2, bits 4-6 are ignored.
template <int N>
void DecodeWindowSet(WindowSet<N>& w, u32 byte) {
    for (int i = 0; i < N; ++i) {
        w.enable[i] = (byte >> (2 * i + 1)) & 1;
        w.outside[i] = (byte >> (2 * i)) & 1;
    }
    w.andLogic = (byte >> 7) & 1;
}

// The register pair holds a word address, so both halves are doubled into bytes. Bit 0 of the
// lower word is dropped, which keeps the table 4-byte aligned: upper 1, lower 3 gives 0x20000 + 2
// * 2 = 0x20004. Masking the upper word to three bits lets callers pass it with flag bits still
// set.
inline u32 TableAddress(u16 upper, u16 lower) {
    return (u32(upper & 7) << 17) + u32(lower & 0xFFFE) * 2;
}

// The mask clears the low map bits that a plane of several pages doesn't use, so the plane starts
// on a multiple of its own size. Map 0x45 with 1x1 characters, two-word names and plane size 3 has
// i = 1 and mask 0x3C, giving 4 << 14 = 0x10000. characterSize must be 0 or 1, or the table
// indices run past the end.
inline u32 PlaneAddress(u16 map, u32 characterSize, bool twoWords, u32 planeSize) {
    u32 i = characterSize * 2 + (twoWords ? 1 : 0);
    return (map & kMapIndexMasks[i * 4 + (planeSize & 3)]) << kPageShift[i];
}

}  // namespace

void Vdp2Regs::ResetDefaults() {
    // The field flag isn't derived from the registers, so it is carried across the memset, which
    // clears the whole record, padding included.
    bool field = currentField;
    std::memset(this, 0, sizeof *this);
    currentField = field;
    // RBG0's zoom is set only here, since Decode writes zoom for the NBG screens alone.
    LayerRegs* layers[5] = {&rbg0, &nbg[0], &nbg[1], &nbg[2], &nbg[3]};
    for (LayerRegs* l : layers) {
        l->bitmapWidth = 512;
        l->bitmapHeight = 256;
        l->zoomX = 256;
        l->zoomY = 256;
    }
    mosaicWidth = 1;
    mosaicHeight = 1;
}

// Reads raw words up to index kCoar + 5. The latched display flags, currentField and the rotation
// read flags are left untouched, so they survive every register write.
void Vdp2Regs::Decode(const u16* raw) {
    using namespace vdp2;
    const u16 tvmd = raw[kTvmd];
    displayOn = Bit(tvmd, 15);
    borderColourMode = Bit(tvmd, 8);
    interlaceMode = (tvmd >> 6) & 3;
    verticalRes = (tvmd >> 4) & 3;
    horizontalRes = tvmd & 7;

    const u16 ramctl = raw[kRamctl];
    colourRamMode = (ramctl >> 12) & 3;
    coefficientInColourRam = Bit(ramctl, 15);
    vramAPartitioned = Bit(ramctl, 8);
    vramBPartitioned = Bit(ramctl, 9);
    for (int b = 0; b < 4; ++b) rotationBank[b] = (ramctl >> (2 * b)) & 3;
    // The second bank of a VRAM half has a say only when that half is partitioned; otherwise its
    // rotationBank code is ignored here.
    coefficientTables = coefficientInColourRam || rotationBank[0] == 1 || rotationBank[2] == 1 ||
                        (vramAPartitioned && rotationBank[1] == 1) || (vramBPartitioned && rotationBank[3] == 1);

    const u16 bgon = raw[kBgon];
    for (int i = 0; i < 6; ++i) layerOn[i] = Bit(bgon, i);

    const u16 mzctl = raw[kMzctl], sfsel = raw[kSfsel], chctla = raw[kChctla], chctlb = raw[kChctlb];
    const u16 bmpna = raw[kBmpna], bmpnb = raw[kBmpnb], plsz = raw[kPlsz], mpofn = raw[kMpofn];
    const u16 scrctl = raw[kScrctl], lnclen = raw[kLnclen], ccctl = raw[kCcctl], sdctl = raw[kSdctl];
    const u16 sfprmd = raw[kSfprmd], craofa = raw[kCraofa], craofb = raw[kCraofb];

    // Fields every scroll screen takes the same way (k: 0-3 NBG, 4 RBG0).
    auto common = [&](LayerRegs& l, u32 k) {
        // The register bit turns transparency off, hence the inversion. The same holds for bit 15
        // of the pattern name word below, where a set bit means one-word names.
        l.zeroTransparent = !Bit(bgon, 8 + k);
        l.lineColourInsert = Bit(lnclen, k);
        l.mosaicOn = Bit(mzctl, k);
        l.colourCalcOn = Bit(ccctl, k);
        l.shadowOn = Bit(sdctl, k);
        l.specialPriorityMode = (sfprmd >> (2 * k)) & 3;
        l.specialCodeSelect = Bit(sfsel, k);
        const u16 pncn = raw[k < 4 ? kPncn0 + k : kPncr];
        l.characterBits = pncn & 0x1F;
        l.paletteBits = ((pncn >> 5) & 7) * 16;
        l.specialPriority = Bit(pncn, 9);
        l.characterSupplementMode = Bit(pncn, 14);
        l.twoWordNames = !Bit(pncn, 15);
    };

    const u16 prina = raw[kPrina], prinb = raw[kPrinb];
    const u8 priorities[4] = {u8(prina & 7), u8((prina >> 8) & 7), u8(prinb & 7), u8((prinb >> 8) & 7)};
    const u32 characterSizes[4] = {u32(Bit(chctla, 0)), u32(Bit(chctla, 8)), u32(Bit(chctlb, 0)), u32(Bit(chctlb, 4))};
    // NBG0's field is three bits wide, so codes 5-7 are clamped to 4, the last colour count
    // defined. The layerShown rules further down use the unclamped field.
    const u8 colourCounts[4] = {u8(((chctla >> 4) & 7) > 4 ? 4 : (chctla >> 4) & 7), u8((chctla >> 12) & 3),
                                u8(Bit(chctlb, 1)), u8(Bit(chctlb, 5))};
    const u16 bitmapSizes[4] = {u16((chctla >> 2) & 3), u16((chctla >> 10) & 3), 0, 0};
    const u16 wctl[5] = {u16(raw[kWctla] & 0xFF), u16(raw[kWctla] >> 8), u16(raw[kWctla + 1] & 0xFF),
                         u16(raw[kWctla + 1] >> 8), u16(raw[kWctla + 2] & 0xFF)};

    for (u32 k = 0; k < 4; ++k) {
        LayerRegs& l = nbg[k];
        common(l, k);
        l.bitmapOn = k == 0 ? Bit(chctla, 1) : k == 1 ? Bit(chctla, 9) : false;
        l.priorityNumber = priorities[k];
        l.characterSize = characterSizes[k];
        l.planeWide = Bit(plsz, 2 * k);
        l.planeTall = Bit(plsz, 2 * k + 1);
        l.planeSize = (plsz >> (2 * k)) & 3;
        l.bitmapSize = bitmapSizes[k];
        l.bitmapWidth = kBitmapW[l.bitmapSize];
        l.bitmapHeight = kBitmapH[l.bitmapSize];
        if (k < 2) {
            const u16* s = raw + (k == 0 ? kScxin0 : kScxin1);
            // Eleven integer bits, with the upper byte of the next word as the fraction. s[0] =
            // 0x0802 and s[1] = 0x8000 give 0x200 + 0x80 = 0x280, or 2.5 dots; bit 11 of the
            // integer falls to the mask.
            l.scrollX = ((u32(s[0]) * 256) & 0x7FFFF) + (s[1] >> 8);
            l.scrollY = ((u32(s[2]) * 256) & 0x7FFFF) + (s[3] >> 8);
            // Zoom keeps only three integer bits: s[4] = 1 and s[5] = 0x8000 give 256 + 128 = 384,
            // a step of 1.5.
            l.zoomX = ((u32(s[4]) * 256) & 0x7FF) + (s[5] >> 8);
            l.zoomY = ((u32(s[6]) * 256) & 0x7FF) + (s[7] >> 8);
            l.cellScroll = Bit(scrctl, 8 * k);
            l.lineScrollX = Bit(scrctl, 8 * k + 1);
            l.lineScrollY = Bit(scrctl, 8 * k + 2);
            l.lineZoomX = Bit(scrctl, 8 * k + 3);
            l.lineScrollInterval = (scrctl >> (8 * k + 4)) & 3;
            l.lineScrollTable = TableAddress(raw[kLsta0u + 2 * k], raw[kLsta0u + 2 * k + 1]);
        } else {
            // NBG2 and NBG3 have no fraction word and no zoom registers, so whole dots are scaled
            // to the same 8-bit fraction and the zoom is fixed at 1.
            l.scrollX = u32(raw[kScxn2 + 2 * (k - 2)] & 0x7FF) * 256;
            l.scrollY = u32(raw[kScxn2 + 2 * (k - 2) + 1] & 0x7FF) * 256;
            l.zoomX = 256;
            l.zoomY = 256;
        }
        const u16 offset = (mpofn >> (4 * k)) & 7;
        const u16 ab = raw[kMpabn0 + 2 * k], cd = raw[kMpabn0 + 2 * k + 1];
        // Each register holds two map numbers, the lower byte first. Offset 1 with ab = 0x0203
        // gives maps[0] = 0x43 and maps[1] = 0x42.
        l.maps[0] = u16(offset << 6 | (ab & 0x3F));
        l.maps[1] = u16(offset << 6 | ((ab >> 8) & 0x3F));
        l.maps[2] = u16(offset << 6 | (cd & 0x3F));
        l.maps[3] = u16(offset << 6 | ((cd >> 8) & 0x3F));
        // Needs the maps, the plane size, the character size and the name size of this layer, all
        // of which must be stored by now.
        for (int j = 0; j < 4; ++j)
            l.planeAddress[j] = PlaneAddress(l.maps[j], l.characterSize, l.twoWordNames, l.planeSize);
        l.mapOffsetBase = u32(offset) << 17;
        l.colourCount = colourCounts[k];
        l.colourBase = ((craofa >> (4 * k)) & 7) * 256;
        l.bitmapPalette = k == 0 ? (bmpna & 7) * 256 : k == 1 ? ((bmpna >> 8) & 7) * 256 : 0;
        l.bitmapSpecialPriority = k == 0 ? Bit(bmpna, 5) : k == 1 ? Bit(bmpna, 13) : false;
        DecodeWindowSet(l.windowSet, wctl[k]);
    }

    common(rbg0, 4);
    rbg0.bitmapOn = Bit(chctlb, 9);
    rbg0.priorityNumber = raw[kPrir] & 7;
    rbg0.characterSize = Bit(chctlb, 8);
    // A one-bit code, so an RBG0 bitmap is always 512 wide and either 256 or 512 high.
    rbg0.bitmapSize = Bit(chctlb, 10);
    rbg0.bitmapWidth = kBitmapW[rbg0.bitmapSize];
    rbg0.bitmapHeight = kBitmapH[rbg0.bitmapSize];
    rbg0.colourCount = ((chctlb >> 12) & 7) > 4 ? 4 : (chctlb >> 12) & 7;
    rbg0.colourBase = (craofb & 7) * 256;
    rbg0.bitmapPalette = (bmpnb & 7) * 256;
    rbg0.bitmapSpecialPriority = Bit(bmpnb, 5);
    DecodeWindowSet(rbg0.windowSet, wctl[4]);

    const u16 ktctl = raw[kKtctl], ktaof = raw[kKtaof], mpofr = raw[kMpofr];
    for (u32 s = 0; s < 2; ++s) {
        RotationParams& r = rotation[s];
        r.coefficientOn = Bit(ktctl, 8 * s);
        r.coefficientOneWord = Bit(ktctl, 8 * s + 1);
        r.coefficientMode = (ktctl >> (8 * s + 2)) & 3;
        r.coefficientLineColour = Bit(ktctl, 8 * s + 4);
        r.coefficientOffset = u32((ktaof >> (8 * s)) & 7) << 26;
        // PLSZ gives each rotation set four bits from bit 8 up: two for the plane size, then two
        // for the over mode. Set B's start at bit 12.
        r.overMode = (plsz >> (10 + 4 * s)) & 3;
        r.overPatternName = raw[kOvpnra + s];
        r.planeWide = Bit(plsz, 8 + 4 * s);
        r.planeTall = Bit(plsz, 9 + 4 * s);
        r.planeSize = (plsz >> (8 + 4 * s)) & 3;
        const u16 offset = (mpofr >> (4 * s)) & 7;
        const u16* m = raw + (s == 0 ? kMpabra : kMpabrb);
        for (int j = 0; j < 8; ++j) {
            r.maps[2 * j] = u16(offset << 6 | (m[j] & 0x3F));
            r.maps[2 * j + 1] = u16(offset << 6 | ((m[j] >> 8) & 0x3F));
        }
        r.mapOffsetBase = u32(offset) << 17;
        // Both variants are worked out because RBG1 takes NBG0's slot and so its character
        // settings. nbg[0] and rbg0 must therefore be decoded before this loop.
        for (int j = 0; j < 16; ++j) {
            rotationPlanes[2 * s][j] = PlaneAddress(r.maps[j], rbg0.characterSize, rbg0.twoWordNames, r.planeSize);
            rotationPlanes[2 * s + 1][j] =
                PlaneAddress(r.maps[j], nbg[0].characterSize, nbg[0].twoWordNames, r.planeSize);
        }
    }

    rotationTable = TableAddress(raw[kRptau], raw[kRptau + 1]);
    rotationMode = raw[kRpmd] & 3;
    DecodeWindowSet(rotationWindow, raw[kWctla + 3] & 0xFF);
    for (int i = 0; i < 4; ++i) {
        window0[i] = i16(raw[kWpsx0 + i]);
        window1[i] = i16(raw[kWpsx0 + 4 + i]);
    }
    lineWindow0 = Bit(raw[kLwta0u], 15);
    lineWindowTable0 = TableAddress(raw[kLwta0u], raw[kLwta0u + 1]);
    lineWindow1 = Bit(raw[kLwta0u + 2], 15);
    lineWindowTable1 = TableAddress(raw[kLwta0u + 2], raw[kLwta0u + 3]);

    const u16 spctl = raw[kSpctl], wctlc = raw[kWctla + 2];
    spriteType = spctl & 0xF;
    spriteWindowOn = Bit(spctl, 4);
    spriteColourMode = Bit(spctl, 5);
    spriteColourCalc = Bit(ccctl, 6);
    spriteColourBase = ((craofb >> 4) & 7) * 256;
    for (int i = 0; i < 4; ++i) {
        spritePriority[2 * i] = raw[kPrisa + i] & 7;
        spritePriority[2 * i + 1] = (raw[kPrisa + i] >> 8) & 7;
    }
    // The sprite window bits sit at 12 and 13, which become bits 4 and 5 of the byte passed below.
    // A two-source WindowSet skips those, so they are kept in fields of their own.
    spriteUsesSpriteWindow = Bit(wctlc, 13);
    spriteSpriteWindowOutside = Bit(wctlc, 12);
    DecodeWindowSet(spriteWindow, wctlc >> 8);

    // Unlike TableAddress, bit 0 of the lower word counts here, so the table can start at any
    // 2-byte boundary: lower word 1 adds 2 bytes. The back screen table is the same.
    lineColourTable = (u32(raw[kLctau] & 7) << 17) + u32(raw[kLctau + 1]) * 2;
    lineColourPerLine = Bit(raw[kLctau], 15);
    lineColourCalc = Bit(ccctl, 5);
    backTable = (u32(raw[kBktau] & 7) << 17) + u32(raw[kBktau + 1]) * 2;
    backPerLine = Bit(raw[kBktau], 15);
    backShadow = Bit(sdctl, 5);

    // Maps the record's layer order to register bits: sprite is bit 6, RBG0 bit 4, NBG0-NBG3 bits
    // 0-3 and the back screen bit 5.
    static constexpr u32 kOffsetBits[7] = {6, 4, 0, 1, 2, 3, 5};
    for (int i = 0; i < 7; ++i) {
        colourOffsetOn[i] = Bit(raw[kClofen], kOffsetBits[i]);
        colourOffsetUseB[i] = Bit(raw[kClofsl], kOffsetBits[i]);
    }
    for (int i = 0; i < 3; ++i) {
        colourOffsetA[i] = raw[kCoar + i] & 0x1FF;
        colourOffsetB[i] = raw[kCoar + 3 + i] & 0x1FF;
    }
    colourOffsetANonZero = colourOffsetA[0] || colourOffsetA[1] || colourOffsetA[2];
    colourOffsetBNonZero = colourOffsetB[0] || colourOffsetB[1] || colourOffsetB[2];
    for (int i = 0; i < 16; ++i) specialCode[i] = Bit(raw[kSfcode], i);
    // The field holds the size less one, so the result runs from 1 to 16 and is never zero.
    mosaicWidth = ((mzctl >> 8) & 0xF) + 1;
    mosaicHeight = ((mzctl >> 12) & 0xF) + 1;
    cellScrollTable = TableAddress(raw[kVcstau], raw[kVcstau + 1]);

    // Shown layers: NBG1-NBG3 give way to NBG0's and NBG1's colour counts
    // (the raw CHCTLA fields); RBG0 with RBG1 leaves only NBG0's slot (RBG1).
    const u32 n0Colours = (chctla >> 4) & 7, n1Colours = (chctla >> 12) & 3;
    layerShown[0] = true;
    layerShown[1] = layerOn[4];
    layerShown[2] = layerOn[0] || layerOn[5];
    // With all layers on but not RBG1, and NBG1 at code 0 or 1, NBG0 code 2 or 3 hides only NBG2,
    // while code 4 or above hides NBG1, NBG2 and NBG3.
    layerShown[3] = layerOn[1] && !(n0Colours & 4);
    layerShown[4] = layerOn[2] && n0Colours < 2;
    layerShown[5] = layerOn[3] && n0Colours < 4 && n1Colours < 2;
    if (layerOn[4] && layerOn[5]) {
        layerShown[3] = layerShown[4] = layerShown[5] = false;
        layerShown[2] = true;
    }

    // Must come last: it depends on layerOn, bitmapOn, characterSize, colourCount, the bank
    // settings and horizontalRes as decoded above.
    AccessCycle(raw);
}

// The cycle patterns: 8 slots (T0-T7) per bank in the 320/352-dot modes, 4 in
// the others. Codes 0-3 are pattern-name reads of NBG0-NBG3, 4-7 character
// reads, 14 a bitmap character read (permissions only).
void Vdp2Regs::AccessCycle(const u16* raw) {
    u8 code[4][8];
    // Two words per bank, four slots per word, with the earliest slot in the top nibble. Bank 1,
    // T5 is word kCyca0l + 3 shifted right by 8.
    for (int b = 0; b < 4; ++b)
        for (int t = 0; t < 8; ++t) code[b][t] = (raw[vdp2::kCyca0l + 2 * b + (t >> 2)] >> (12 - 4 * (t & 3))) & 0xF;
    const u32 slots = (horizontalRes & 6) == 0 ? 8 : 4;
    const bool rbg0On = layerOn[4], rbg1On = layerOn[5];
    // The second bank of an unpartitioned half is skipped, so its patterns count for nothing; its
    // results are copied from the first bank at the end.
    const bool visited[4] = {true, vramAPartitioned, true, vramBPartitioned};

    u8 pnSet[4] = {}, cgSet[4] = {};
    u8 pnBank[4][4] = {}, cgBank[4][4] = {};
    for (LayerRegs& l : nbg)
        for (u32& d : l.dotShift) d = 0;
    int firstSlot[4] = {-1, -1, -1, -1}, firstHalf[4] = {};
    bool bankSeen[4][4] = {};
    // Slots form the outer loop so that firstSlot really is the earliest read over all banks.
    for (u32 t = 0; t < slots; ++t) {
        for (int b = 0; b < 4; ++b) {
            if (!visited[b]) continue;
            const u8 c = code[b][t];
            if (c < 4) {
                pnSet[c] |= u8(1 << t);
                pnBank[c][b] |= u8(1 << t);
            } else if (c < 8) {
                const int k = c - 4;
                cgSet[k] |= u8(1 << t);
                cgBank[k][b] |= u8(1 << t);
                // In the 4-slot modes a bitmap's data is shifted in a bank of the other VRAM half
                // whose first read comes later than the layer's first. Reads in A0 at T0 and B0 at
                // T1 set dotShift[2] to 8; both at T0 set nothing.
                if (slots == 4 && nbg[k].bitmapOn && !bankSeen[k][b]) {
                    bankSeen[k][b] = true;
                    if (firstSlot[k] < 0) {
                        firstSlot[k] = int(t);
                        firstHalf[k] = b >> 1;
                    } else if (int(t) > firstSlot[k] && (b >> 1) != firstHalf[k]) {
                        nbg[k].dotShift[b] = 8;
                    }
                }
            }
        }
    }

    u32 needed[4];
    for (int k = 0; k < 4; ++k) needed[k] = kNeeded[nbg[k].colourCount > 4 ? 4 : nbg[k].colourCount];
    if (rbg1On) needed[0] = 0;

    // Late names. NBG0's slot belongs to RBG1 while that is on; its flags are
    // cleared then so that the record stays a function of the registers.
    for (int k = 0; k < 4; ++k) {
        LayerRegs& l = nbg[k];
        for (bool& f : l.lateNames) f = false;
        if (k == 0 && rbg1On) continue;
        // A bitmap has no names to be late. The check for empty sets also keeps the countr_zero
        // results below within the tables.
        if (l.bitmapOn || !pnSet[k] || !cgSet[k]) continue;
        if (k < 2 && (pnSet[k] & 1)) continue;
        const int first = std::countr_zero(unsigned(pnSet[k]));
        const u8 inTime = kInTime_0[first];
        if (slots == 4) {
            // The masks are compared as numbers, so the highest slot decides: names at T1 (2) and
            // characters at T0 (1) are late. Characters at T2 with 1x1 characters pass, since 4 &
            // 0x0E is not zero.
            if (first <= 3 && (cgSet[k] < pnSet[k] || !(cgSet[k] & kInTime[l.characterSize * 4 + first])))
                for (bool& f : l.lateNames) f = true;
            continue;
        }
        const bool isShort = u32(std::popcount(unsigned(cgSet[k] & inTime))) < needed[k];
        const bool early = first >= std::countr_zero(unsigned(cgSet[k]));
        for (int b = 0; b < 4; ++b) {
            const u8 c = cgBank[k][b], p = pnBank[k][b];
            // A bank matters only if it holds character reads, none of them in time, and either
            // has names of its own or the layer lacks enough timely reads overall.
            if (!c || (c & inTime) || !(p || isShort)) continue;
            // Names first at T1 and a lone character read at T4 end here: 0x10 is outside 0xEF, so
            // with 1x1 characters the names are late. With 2x2 characters nothing is marked for
            // this bank.
            if (c & 0xF0 & ~inTime) {
                if (l.characterSize == 0)
                    for (bool& f : l.lateNames) f = true;
            } else if (early) {
                for (bool& f : l.lateNames) f = true;
            } else if (!p || !(c & kInTime_0[std::countr_zero(unsigned(p))])) {
                // For NBG2 with 16 colours, names at T0 and its only character read at T3, 0x08
                // misses 0xF7 and the read isn't early, so all banks shift by 8 dots.
                for (u32& d : l.dotShift) d = 8;
            }
        }
    }

    // Read permissions.
    const u8 rdbs[4] = {rotationBank[0], vramAPartitioned ? rotationBank[1] : rotationBank[0], rotationBank[2],
                        vramBPartitioned ? rotationBank[3] : rotationBank[2]};
    // Code 14 names no layer, so it opens the bank to any bitmap layer that passes the checks
    // below. It isn't in cgSet, so it doesn't help meet the required read count.
    auto holds = [&](int b, u8 wanted, bool bitmap) {
        for (u32 t = 0; t < slots; ++t)
            if (code[b][t] == wanted || (bitmap && code[b][t] == 14)) return true;
        return false;
    };
    for (int b = 0; b < 4; ++b) {
        // While RBG1 is on it owns both B banks, characters in B0 and names in B1, and every other
        // screen is shut out of them.
        const bool rbg1Bank = rbg1On && (b == 2 || b == 3);
        rbg0.pnRead[b] = rbg0On && rdbs[b] == 2 && !rbg1Bank;
        rbg0.cgRead[b] = rbg0On && rdbs[b] == 3 && !rbg1Bank;
        nbg[0].pnRead[b] = rbg1On && b == 3;
        nbg[0].cgRead[b] = rbg1On && b == 2;
        for (int k = rbg1On ? 1 : 0; k < 4; ++k) {
            LayerRegs& l = nbg[k];
            l.pnRead[b] = l.cgRead[b] = false;
            // With RBG0 on, a bank given any rotation use is closed to the NBG screens.
            if (!layerOn[k] || rbg1Bank || (rbg0On && rdbs[b] != 0)) continue;
            // Too few character slots cost the layer all access, names included. 256 colours need
            // 2, so a single slot fails, and the same slot in two banks counts once. The 8 reads
            // of the largest colour count can't fit in a 4-slot mode.
            if (needed[k] > slots || u32(std::popcount(unsigned(cgSet[k]))) < needed[k]) continue;
            l.pnRead[b] = holds(b, u8(k), false);
            l.cgRead[b] = holds(b, u8(k + 4), l.bitmapOn);
        }
    }

    // An unpartitioned VRAM half reads as one bank.
    LayerRegs* layers[5] = {&rbg0, &nbg[0], &nbg[1], &nbg[2], &nbg[3]};
    // Runs after all permissions are set, as it overwrites what the loop above stored for the
    // second bank. lateNames needs no copy because it is set for all four banks alike.
    for (int half = 0; half < 2; ++half) {
        if (half == 0 ? vramAPartitioned : vramBPartitioned) continue;
        const int from = 2 * half, to = from + 1;
        for (LayerRegs* l : layers) {
            l->pnRead[to] = l->pnRead[from];
            l->cgRead[to] = l->cgRead[from];
            l->dotShift[to] = l->dotShift[from];
        }
    }
    // rdbs already repeats the first bank's code for an unpartitioned half, so no copy is needed
    // here.
    for (int b = 0; b < 4; ++b) coefficientBank[b] = rdbs[b] == 1;
}

}  // namespace morvane::video
