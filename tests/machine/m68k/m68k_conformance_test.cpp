// Runs the public single-instruction 68000 cases (one test per instruction
// group) on our M68K over a flat 16 MiB bus and compares registers, SR, PC,
// the listed RAM bytes and the cycle count. The cases are found through the
// environment variable MORVANE_TESTDATA (folder holding "m68000/").
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/m68k/flat_bus.h"

namespace {

using morvane::u16;
using morvane::u32;
using morvane::u8;
using morvane::sound::M68K;
using morvane::test::FlatBus;

// One side of a case, before or after the instruction. There is no a[7]: the two stack pointers
// are stored apart, and sr bit 13 tells which of them is in use.
struct State {
    u32 d[8];
    u32 a[7];
    u32 usp, ssp, sr, pc;
    // Sparse address and byte pairs. Before the step every unlisted byte is zero; after it only
    // the listed ones are compared.
    std::vector<std::pair<u32, u8>> ram;
};

struct Case {
    std::string name;
    State initial, final;
    u32 length;
};

// Every key must be present in j, because operator[] on a const json neither inserts nor checks
// for a missing one.
State ReadState(const nlohmann::json& j) {
    State s{};
    for (int i = 0; i < 8; ++i) s.d[i] = j["d" + std::to_string(i)].get<u32>();
    for (int i = 0; i < 7; ++i) s.a[i] = j["a" + std::to_string(i)].get<u32>();
    s.usp = j["usp"].get<u32>();
    s.ssp = j["ssp"].get<u32>();
    s.sr = j["sr"].get<u32>();
    s.pc = j["pc"].get<u32>();
    for (const auto& pair : j["ram"]) s.ram.emplace_back(pair[0].get<u32>(), u8(pair[1].get<u32>()));
    return s;
}

// Inflates the whole file into one string before parsing it. On failure it returns false with the
// reason in error; on success it appends to cases without clearing them first.
bool LoadGroup(const std::filesystem::path& path, std::vector<Case>& cases, std::string& error) {
    gzFile file = gzopen(path.string().c_str(), "rb");
    if (!file) {
        error = "cannot open " + path.string();
        return false;
    }
    std::string text;
    char buffer[1 << 16];
    int got;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    // gzread gives 0 at the end of the data and a negative value on an error, so the value that
    // ended the loop tells the two apart.
    bool readOk = got == 0;
    gzclose(file);
    if (!readOk) {
        error = "cannot inflate " + path.string();
        return false;
    }
    // The false turns exceptions off: a syntax error gives a discarded value, which the next test
    // catches.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        error = path.string() + " is not a JSON array";
        return false;
    }
    for (const auto& j : doc) {
        cases.push_back(
            {j["name"].get<std::string>(), ReadState(j["initial"]), ReadState(j["final"]), j["length"].get<u32>()});
    }
    return true;
}

// What our model settles differently from the chip the cases were taken from.
struct Allowance {
    // The text doubles as the key under which the test tallies filtered cases.
    const char* skip = nullptr;  // the case is not run, for this reason
    u16 srIgnored = 0;           // SR bits not compared
    bool cyclesIgnored = false;
};

// Condition code bits as they lie in SR. X (16) is not among them, so it is compared in every case
// that is not skipped.
constexpr u16 kN = 8, kZ = 4, kV = 2, kC = 1;

// Reads a big-endian long from the listed bytes, used here to fetch exception vectors. Bytes 00 00
// 14 00 give 0x1400; an unlisted byte counts as 0.
u32 Long(const State& s, u32 address) {
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i) {
        u32 byte = 0;
        for (const auto& [at, b] : s.ram) {
            if (at == address + i) byte = b;
        }
        value = value << 8 | byte;
    }
    return value;
}

// Tells a listed zero from an absent byte, which Long cannot do.
bool Lists(const State& s, u32 address) {
    for (const auto& [at, b] : s.ram) {
        if (at == address) return true;
    }
    return false;
}

// Flattens the addressing mode to one number: modes 0 to 6 stay, and mode 7 is spread out by its
// register field. Low bits 0x3C are mode 7, register 4, giving 11, the immediate operand.
u32 ModeIndex(u16 op) {
    u32 mode = (op >> 3) & 7, reg = op & 7;
    return mode < 7 ? mode : 7 + reg;
}

// Matches ORI, ANDI and EORI to SR, MOVE to SR, MOVE USP, RESET, STOP and RTE. MOVE from SR is
// left out because the 68000 allows it in user mode.
bool Privileged(u16 op) {
    return op == 0x007C || op == 0x027C || op == 0x0A7C || (op & 0xFFC0) == 0x46C0 || (op & 0xFFF0) == 0x4E60 ||
           op == 0x4E70 || op == 0x4E72 || op == 0x4E73;
}

// Where our cycle table deliberately differs from the chip's timing: the
// reason, or null.
const char* TimingDiffers(u16 op) {
    // The first matching pattern supplies the reason. opmode is bits 6 to 8, which for the
    // arithmetic lines hold both size and direction: 2 is a long into Dn, 7 a long into An.
    const u32 line = op >> 12, opmode = (op >> 6) & 7, mi = ModeIndex(op);
    const bool registerOrImmediate = mi == 0 || mi == 1 || mi == 11;
    if (line == 5 && !(op & 0x100) && opmode < 2 && mi >= 2)
        return "ADDQ.B/W to memory costs 12 + EA here, 8 + EA on the chip";
    if ((line == 8 || line == 9 || line == 0xC || line == 0xD) && opmode == 2 && registerOrImmediate) {
        return "long <ea>,Dn from a register or immediate costs 6 + EA here, 8 + EA on the chip";
    }
    if ((line == 9 || line == 0xD) && opmode == 7 && registerOrImmediate) {
        return "ADDA.L/SUBA.L from a register or immediate costs 6 + EA here, 8 + EA on the chip";
    }
    // Mode 1 in this opcode range is CMPM, so only mode 0 may match.
    if (line == 0xB && opmode >= 4 && opmode < 7 && mi == 0) return "EOR Dn,Dn costs 8/12 here, 4/8 on the chip";
    // In MOVE, bits 6 to 8 are the destination mode, not a size; 4 is the predecrement form.
    if (line >= 1 && line <= 3 && ((op >> 6) & 7) == 4) return "MOVE to -(An) costs 2 more here than on the chip";
    if ((op & 0xFF80) == 0x4C80 && mi != 3) return "MOVEM to registers costs 4 more here than on the chip";
    // Bit 8 marks a bit number held in a register, 0x08xx one given as an immediate. Size bits of
    // 0 would be BTST, and mode 1 would be MOVEP; both stay timed.
    if (line == 0 && ((op & 0x100) || (op & 0xFF00) == 0x0800) && ((op >> 6) & 3) != 0 && mi == 0) {
        return "BCHG/BCLR/BSET on Dn cost the same for every bit here; the chip is 2 faster below bit 16";
    }
    if (line == 0 && (op & 0x1C0) == 0x100 && mi == 11) return "BTST Dn,#imm costs 8 here, 10 on the chip";
    if (line == 9 && (op & 0x130) == 0x100 && opmode < 6 && !(op & 8))
        return "SUBX.B/W Dn,Dn costs 6 here, 4 on the chip";
    if ((op & 0xFFF0) == 0x4E40) return "TRAP costs 38 here, 34 on the chip";
    // The opcode alone cannot show whether CHK trapped, so Allow narrows this entry down.
    if ((op & 0xF1C0) == 0x4180) return "CHK out of bounds costs 40 + EA here, 38 + EA on the chip";
    if ((op & 0xF0C0) == 0x80C0 && (opmode == 3 || opmode == 7)) {
        return "DIVU/DIVS cost 140/158 + EA (42 by zero) here for any operand; the chip's time depends on it";
    }
    return nullptr;
}

// Decides what to leave out of the comparison. The skip checks come first and return at once,
// since flags and timing no longer matter for such a case.
Allowance Allow(const Case& c, u16 op, bool trapped) {
    Allowance allow;
    // Address errors: the chip took vector 3 for an odd word address, where
    // our model accesses the even address below and carries on.
    if (Lists(c.initial, 12) && c.final.pc == Long(c.initial, 12) + 4) {
        // Vector 3 lies at 3 * 4 = 12, and recorded PCs are 4 ahead: a vector of 0x1400 shows up
        // as a final PC of 0x1404. Without Lists, an absent vector would read as 0 and match a
        // final PC of 4.
        allow.skip = "address error";
        return allow;
    }
    // Privilege violations: our model runs supervisor instructions in user mode.
    if (!(c.initial.sr & 0x2000) && Privileged(op)) {
        allow.skip = "privilege violation";
        return allow;
    }
    // V after ABCD, SBCD, NBCD is undefined in the published set; ours keeps it.
    if ((op & 0xB1F0) == 0x8100 || (op & 0xFFC0) == 0x4800) allow.srIgnored |= kV;
    // CHK: Z, V, C are undefined in the published set; ours keeps them, and
    // keeps N too while the register is in bounds.
    if ((op & 0xF1C0) == 0x4180) allow.srIgnored |= trapped ? kZ | kV | kC : kN | kZ | kV | kC;
    const char* timing = TimingDiffers(op);
    // CHK keeps its cycle check when the register is in bounds; only the trapping form is exempt.
    allow.cyclesIgnored = timing && ((op & 0xF1C0) != 0x4180 || trapped);
    return allow;
}

class M68kConformance : public testing::TestWithParam<const char*> {};

// Each case is loaded into a cleared bus and a fresh CPU, stepped once and compared. Differences
// are gathered per case, so one failure does not stop the group.
TEST_P(M68kConformance, Group) {
    const char* root = std::getenv("MORVANE_TESTDATA");
    if (!root || !*root) GTEST_SKIP() << "MORVANE_TESTDATA is not set: no 68000 conformance cases to run";
    const std::string group = GetParam();
    const std::filesystem::path path = std::filesystem::path(root) / "m68000" / (group + ".json.gz");
    // Missing data skips the test, but a file that exists and cannot be read or parsed fails it
    // below.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path.string() << " is missing: the group is not run";

    std::vector<Case> cases;
    std::string error;
    ASSERT_TRUE(LoadGroup(path, cases, error)) << error;
    ASSERT_FALSE(cases.empty());

    // One 16 MiB bus serves all cases; Clear zeroes just the bytes the previous case touched.
    auto bus = std::make_unique<FlatBus>();
    M68K cpu;
    cpu.bus = bus.get();
    int passed = 0, filtered = 0, failed = 0, untimed = 0;
    std::map<std::string, int> reasons;
    for (const Case& c : cases) {
        const State& in = c.initial;
        bus->Clear();
        for (const auto& [address, byte] : in.ram) bus->Poke(address, byte);
        // The recorded PC is 4 past the opcode: with 0xC04 the word is at 0xC00. It is fetched
        // before the step, which may overwrite it.
        const u16 opcode = u16(bus->ram[(in.pc - 4) & 0xFFFFFF] << 8 | bus->ram[(in.pc - 3) & 0xFFFFFF]);
        // Drops whatever the last case left behind, such as a stopped state. The assignment also
        // replaces the bus pointer, so that is set again.
        cpu = M68K{};
        cpu.bus = bus.get();
        for (int i = 0; i < 8; ++i) cpu.d[i] = in.d[i];
        for (int i = 0; i < 7; ++i) cpu.a[i] = in.a[i];
        cpu.s = (in.sr >> 13) & 1;
        // a[7] is the active stack pointer and otherSp the inactive one. With s set first, SetSR
        // finds it already equal to the S bit it is given.
        cpu.a[7] = cpu.s ? in.ssp : in.usp;
        cpu.otherSp = cpu.s ? in.usp : in.ssp;
        cpu.SetSR(u16(in.sr));
        cpu.pc = in.pc - 4;
        const u32 cycles = cpu.Step();
        const bool trapped = cpu.pc == Long(c.initial, 24) && Lists(c.initial, 24);  // CHK took vector 6
        // This has to follow the step, because trapped depends on where the CPU ended up. A skip
        // therefore only drops the comparison.
        const Allowance allow = Allow(c, opcode, trapped);
        if (allow.skip) {
            ++filtered;
            ++reasons[allow.skip];
            continue;
        }
        untimed += allow.cyclesIgnored;

        const State& out = c.final;
        std::string diff;
        char line[160];
        // Appends mismatches to diff in hexadecimal, cycle counts included: 38 cycles print as
        // 00000026.
        auto expect = [&](const char* what, u32 ours, u32 theirs) {
            if (ours == theirs) return;
            std::snprintf(line, sizeof line, " %s %08X (expected %08X)", what, ours, theirs);
            diff += line;
        };
        static const char* kD[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
        static const char* kA[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
        for (int i = 0; i < 8; ++i) expect(kD[i], cpu.d[i], out.d[i]);
        for (int i = 0; i < 7; ++i) expect(kA[i], cpu.a[i], out.a[i]);
        // Uses s as it is after the step, since the instruction may have switched modes and so
        // swapped the two pointers.
        expect("USP", cpu.s ? cpu.otherSp : cpu.a[7], out.usp);
        expect("SSP", cpu.s ? cpu.a[7] : cpu.otherSp, out.ssp);
        expect("SR", cpu.SR() & ~allow.srIgnored, out.sr & ~allow.srIgnored);
        // The cases record the PC as the address of the next prefetch, 4 bytes
        // on; a stopped chip has fetched nothing beyond the instruction.
        expect("PC", cpu.stopped ? cpu.pc : cpu.pc + 4, out.pc);
        // The exception frame starts with the SR word at a[7], so its flags are in the byte at
        // a[7] + 1. Without a trap, ~0u matches no 24-bit address.
        const u32 stackedFlags = trapped ? (cpu.a[7] + 1) & 0xFFFFFF : ~0u;  // low byte of the stacked SR
        for (const auto& [address, byte] : out.ram) {
            const u8 ignored = address == stackedFlags ? u8(allow.srIgnored) : 0;
            if ((bus->ram[address] & ~ignored) != (byte & ~ignored)) {
                std::snprintf(line, sizeof line, " RAM[%06X] %02X (expected %02X)", address, bus->ram[address], byte);
                diff += line;
            }
        }
        if (!allow.cyclesIgnored) expect("cycles", cycles, c.length);
        // The bus redirects a bad access to address 0 and carries on, so this flag is what reports
        // it.
        if (bus->badAccess) diff += " bus access outside 24 bits or at an odd word address";
        if (diff.empty()) {
            ++passed;
        } else {
            ++failed;
            ADD_FAILURE() << c.name << ":" << diff;
        }
    }
    std::string why;
    for (const auto& [reason, count] : reasons)
        why += (why.empty() ? ": " : ", ") + std::to_string(count) + " " + reason;
    std::printf("%s: %d of %zu passed, %d failed, %d filtered%s; cycles not compared in %d\n", group.c_str(), passed,
                cases.size(), failed, filtered, why.c_str(), untimed);
    RecordProperty("passed", passed);
    RecordProperty("filtered", filtered);
    // Filtered cases count as neither passed nor failed, so a group with nothing else would
    // otherwise succeed without comparing anything.
    EXPECT_LT(filtered, int(cases.size())) << "no group is filtered wholesale";
}

// Each entry is also the stem of a data file: "ADD.b" loads ADD.b.json.gz.
const char* const kGroups[] = {
    "ABCD",      "ADD.b",     "ADD.l",    "ADD.w",   "ADDA.l",     "ADDA.w",      "ADDX.b",        "ADDX.l",
    "ADDX.w",    "AND.b",     "AND.l",    "AND.w",   "ANDItoCCR",  "ANDItoSR",    "ASL.b",         "ASL.l",
    "ASL.w",     "ASR.b",     "ASR.l",    "ASR.w",   "BCHG",       "BCLR",        "BSET",          "BSR",
    "BTST",      "Bcc",       "CHK",      "CLR.b",   "CLR.l",      "CLR.w",       "CMP.b",         "CMP.l",
    "CMP.w",     "CMPA.l",    "CMPA.w",   "DBcc",    "DIVS",       "DIVU",        "EOR.b",         "EOR.l",
    "EOR.w",     "EORItoCCR", "EORItoSR", "EXG",     "EXT.l",      "EXT.w",       "ILLEGAL_LINEA", "ILLEGAL_LINEF",
    "JMP",       "JSR",       "LEA",      "LINK",    "LSL.b",      "LSL.l",       "LSL.w",         "LSR.b",
    "LSR.l",     "LSR.w",     "MOVE.b",   "MOVE.l",  "MOVE.q",     "MOVE.w",      "MOVEA.l",       "MOVEA.w",
    "MOVEM.l",   "MOVEM.w",   "MOVEP.l",  "MOVEP.w", "MOVEfromSR", "MOVEfromUSP", "MOVEtoCCR",     "MOVEtoSR",
    "MOVEtoUSP", "MULS",      "MULU",     "NBCD",    "NEG.b",      "NEG.l",       "NEG.w",         "NEGX.b",
    "NEGX.l",    "NEGX.w",    "NOP",      "NOT.b",   "NOT.l",      "NOT.w",       "OR.b",          "OR.l",
    "OR.w",      "ORItoCCR",  "ORItoSR",  "PEA",     "RESET",      "ROL.b",       "ROL.l",         "ROL.w",
    "ROR.b",     "ROR.l",     "ROR.w",    "ROXL.b",  "ROXL.l",     "ROXL.w",      "ROXR.b",        "ROXR.l",
    "ROXR.w",    "RTE",       "RTR",      "RTS",     "SBCD",       "STOP",        "SUB.b",         "SUB.l",
    "SUB.w",     "SUBA.l",    "SUBA.w",   "SUBX.b",  "SUBX.l",     "SUBX.w",      "SWAP",          "Scc",
    "TAS",       "TRAP",      "TRAPV",    "TST.b",   "TST.l",      "TST.w",       "UNLINK",
};

// GoogleTest does not accept a dot in a parameter name, so "ADD.b" is shown as ADD_b. The
// parameter itself keeps its dot for the file path.
std::string GroupName(const testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    for (char& ch : name) {
        if (ch == '.') ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, M68kConformance, testing::ValuesIn(kGroups), GroupName);

}  // namespace
