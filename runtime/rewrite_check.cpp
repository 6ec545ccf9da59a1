// The rewrite check and its reports.
#include "runtime/rewrite_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "common/file_write.h"
#include "hle/access.h"
#include "machine/machine.h"
#include "machine/state.h"

namespace morvane {

using machine::HardwareWrite;
using machine::SH2;

namespace {

// Most instructions one run may interpret before the call is given up as not comparable.
constexpr u32 kRunLimit = 20'000'000;
constexpr u32 kMaxMessages = 6;

// Processor registers and work RAM contents at one moment. The cycle count is not among them;
// CheckRewrite puts it back itself.
struct Snapshot {
    u32 r[16] = {};
    u32 pc = 0, pr = 0, sr = 0, gbr = 0, vbr = 0, macl = 0, mach = 0;
    std::vector<u8> high, low;
};

// Reused from one check to the next.
struct Buffers {
    // Set at the first check, so the environment variable is read once and a later change to it
    // has no effect.
    bool pokesRead = false;
    std::string pokes;
    std::vector<u8> machineBefore;
    Snapshot before, rewritten;
    std::vector<HardwareWrite> rewriteWrote, gameWrote;
} g_check;

void Take(Snapshot& s, const SH2& c, const Runtime& rt) {
    std::memcpy(s.r, c.r, sizeof s.r);
    s.pc = c.pc;
    s.pr = c.pr;
    s.sr = c.sr;
    s.gbr = c.gbr;
    s.vbr = c.vbr;
    s.macl = c.macl;
    s.mach = c.mach;
    s.high.assign(rt.highRam.host, rt.highRam.host + rt.highRam.size);
    s.low.assign(rt.lowRam.host, rt.lowRam.host + rt.highRam.size);
}

// Copies straight into host memory, past the processor's write path, so cached code comparisons do
// not notice it. CheckRewrite moves the code epoch afterwards for that reason.
void PutBack(const Snapshot& s, SH2& c, Runtime& rt) {
    std::memcpy(c.r, s.r, sizeof s.r);
    c.pc = s.pc;
    c.pr = s.pr;
    c.sr = s.sr;
    c.gbr = s.gbr;
    c.vbr = s.vbr;
    c.macl = s.macl;
    c.mach = s.mach;
    std::memcpy(rt.highRam.host, s.high.data(), s.high.size());
    std::memcpy(rt.lowRam.host, s.low.data(), std::min<size_t>(s.low.size(), rt.lowRam.size));
}

// Back means at the return address held on entry, with the stack pointer within 0x1000 of its old
// value and no delay slot under way. The unsigned sum tests both sides at once: a difference of -4
// gives FFC and passes, 1004 gives 2004 and fails, and -1004 wraps to a huge number and fails.
bool CameBack(const SH2& c, const Snapshot& s) {
    return c.pc == s.pr && u32(c.r[15] - s.r[15] + 0x1000) <= 0x2000 && !c.inDelaySlot;
}

// Interprets until the processor comes back; false when the limit came first.
bool Finish(SH2& c, const Snapshot& s, std::vector<bool>* coverage) {
    for (u32 n = 0; n < kRunLimit; ++n) {
        // Tested before the first step, so a rewrite that has already returned interprets nothing
        // more.
        if (CameBack(c, s)) return true;
        // Cleared before every step so that no pending interrupt enters the comparison.
        // CheckRewrite recalculates it once both runs are over.
        c.interruptPending = 0;
        if (coverage) {
            // Word index from the routine's start: 6 bytes in is word 3. A PC below the start
            // wraps to a huge index, so the bound check drops it just like code past the routine's
            // end.
            const u32 word = (c.pc - s.pc) / 2;
            if (word < coverage->size()) (*coverage)[word] = true;
        }
        c.cycles += c.RecompInterpretNext();
    }
    // The last permitted step may itself have reached the return address.
    return CameBack(c, s);
}

// Applies entries of the form "name:address=value,address=value;name:...", numbers in hexadecimal.
// Every entry with this name is applied, and an item that does not parse is skipped.
void Poke(SH2& c, const std::string& pokes, const char* name) {
    const size_t n = std::strlen(name);
    size_t at = 0;
    while (at < pokes.size()) {
        size_t end = pokes.find(';', at);
        if (end == std::string::npos) end = pokes.size();
        // The colon must follow the name directly, so "copy" does not match an entry for
        // "copyfast". The length test keeps the colon inside this entry.
        if (end - at > n && pokes.compare(at, n, name) == 0 && pokes[at + n] == ':') {
            size_t item = at + n + 1;
            while (item < end) {
                size_t stop = pokes.find(',', item);
                // A comma beyond the end belongs to the next entry.
                if (stop == std::string::npos || stop > end) stop = end;
                const std::string text = pokes.substr(item, stop - item);
                unsigned address = 0, value = 0;
                if (std::sscanf(text.c_str(), "%x=%x", &address, &value) == 2) Access::Write8(c, address, u8(value));
                item = stop + 1;
            }
        }
        at = end + 1;
    }
}

// One bit per 16-bit instruction word, so 10 bytes give 5 bits. Growing keeps the bits already set
// and adds clear ones.
void SizeCoverage(std::vector<bool>& coverage, const Lift& lift) {
    coverage.resize(lift.length / 2, false);
}

}  // namespace

// The order matters: pokes, saved state, rewrite, copy of its outcome, restore, game's routine,
// comparison. The game's routine runs last so that its outcome is what stays in the machine.
bool CheckRewrite(Runtime& rt, SH2& cpu, const Lift& lift, Runtime::LiftCheck& check) {
    Buffers& b = g_check;
    if (!b.pokesRead) {
        b.pokesRead = true;
        if (const char* v = std::getenv("MORVANE_LIFT_POKE")) b.pokes = v;
    }
    // Done before the state is saved, so both runs start with the poked bytes.
    if (!b.pokes.empty()) Poke(cpu, b.pokes, lift.name);

    b.machineBefore.clear();
    {
        Archive save{&b.machineBefore, 0, true, true};
        rt.machine->Serialize(save);
    }
    Take(b.before, cpu, rt);
    const u64 startCycles = cpu.cycles;
    b.rewriteWrote.clear();
    b.gameWrote.clear();

    rt.checkingRewrite = true;
    // Hardware writes are collected in the list this points at. Each way out of a run sets it back
    // to null, or later writes would join an old list.
    machine::g_hardwareWrites = &b.rewriteWrote;
    Guest guest(cpu);
    if (!lift.fn(guest)) {
        rt.checkingRewrite = false;
        machine::g_hardwareWrites = nullptr;
        return false;
    }
    // A rewrite may leave guest code to finish, which is interpreted up to the return. No coverage
    // is passed, since those steps are not the game's routine being tested.
    const bool rewriteBack = Finish(cpu, b.before, nullptr);
    rt.checkingRewrite = false;
    machine::g_hardwareWrites = nullptr;
    // Must come before the restore, which overwrites the rewrite's results.
    Take(b.rewritten, cpu, rt);

    {
        Archive load{&b.machineBefore, 0, false, true};
        rt.machine->Serialize(load);
    }
    PutBack(b.before, cpu, rt);
    cpu.cycles = startCycles;

    SizeCoverage(check.coverage, lift);
    machine::g_hardwareWrites = &b.gameWrote;
    // PC is at the lift's address again, and interpreting from there runs the game's own code, not
    // the rewrite.
    const bool gameBack = Finish(cpu, b.before, &check.coverage);
    machine::g_hardwareWrites = nullptr;
    // Finish held the pending interrupt at 0, so it has to be worked out again from the present
    // state.
    cpu.RecalcInterrupts();
    cpu.cycles = startCycles + 100;  // a checked call costs 100 cycles
    // Work RAM was replaced behind the write tracking. A new epoch makes Verify compare code again
    // instead of trusting cached results.
    ++machine::g_codeEpoch;

    // Without both returns the two states belong to different moments. The call still counts as
    // done, with the machine where the game's run stopped.
    if (!gameBack || !rewriteBack) {
        ++check.notCompared;
        if (check.messagesLeft) {
            --check.messagesLeft;
            std::fprintf(stderr, "rewrite %s: a call cannot be compared (the game's code did not come back)\n",
                         lift.name);
        }
        return true;
    }
    ++check.compared;

    std::string text;
    char piece[160];
    // The processor holds the game's outcome; `rewritten` the rewrite's.
    const auto& game = b.gameWrote;
    const auto& mine = b.rewriteWrote;
    check.hardwareWrites += game.size();
    {
        // Finds the first write, counted from 0, that differs in address, value or size. If the
        // game made 5 writes and the rewrite the first 4 of them, k is 4 and only the game's write
        // is shown.
        const size_t shorter = std::min(game.size(), mine.size());
        size_t k = 0;
        while (k < shorter && game[k].address == mine[k].address && game[k].value == mine[k].value &&
               game[k].size == mine[k].size)
            ++k;
        if (k < shorter || game.size() != mine.size()) {
            std::snprintf(piece, sizeof piece, " hardware writes %zu/%zu, the first to differ: no. %zu", game.size(),
                          mine.size(), k);
            text += piece;
            if (k < game.size()) {
                std::snprintf(piece, sizeof piece, " [%08X] = %X", game[k].address, game[k].value);
                text += piece;
            }
            if (k < mine.size()) {
                std::snprintf(piece, sizeof piece, " / [%08X] = %X", mine[k].address, mine[k].value);
                text += piece;
            }
            if (std::getenv("MORVANE_LIFT_CHECK_WRITES")) {
                const size_t longer = std::max(game.size(), mine.size());
                for (size_t i = 0; i < longer; ++i) {
                    std::fprintf(stderr, "  %3zu", i);
                    if (i < game.size()) std::fprintf(stderr, "   [%08X] = %-8X", game[i].address, game[i].value);
                    if (i < mine.size()) std::fprintf(stderr, "   [%08X] = %-8X", mine[i].address, mine[i].value);
                    std::fprintf(stderr, "\n");
                }
            }
        }
    }
    const Snapshot& r = b.rewritten;
    bool ignored = false;
    for (u32 n = 0; n < 16; ++n) {
        if (cpu.r[n] == r.r[n]) continue;
        // A mask of 6 exempts R1 and R2: their differences are noted but not reported.
        if (lift.ignoredDifferences >> n & 1) {
            ignored = true;
            continue;
        }
        std::snprintf(piece, sizeof piece, " r%u %08X/%08X", n, cpu.r[n], r.r[n]);
        text += piece;
    }
    if (cpu.pc != r.pc || cpu.pr != r.pr || cpu.gbr != r.gbr) {
        std::snprintf(piece, sizeof piece, " pc %08X/%08X pr %08X/%08X gbr %08X/%08X", cpu.pc, r.pc, cpu.pr, r.pr,
                      cpu.gbr, r.gbr);
        text += piece;
    }
    // Bit 0 of SR is T, which has its own exemption at bit 16 of the mask.
    if ((cpu.sr ^ r.sr) & 1) {
        if (lift.ignoredDifferences >> 16 & 1)
            ignored = true;
        else
            text += (cpu.sr & 1) ? " T 1/0" : " T 0/1";
    }
    // The mask covers S, the interrupt level, Q and M. T is left out because it was handled above.
    if ((cpu.sr ^ r.sr) & 0x3F2) text += " SR";

    u32 counted = 0;
    // Dropping the upper address bits makes the entry stack pointer comparable with the work RAM
    // addresses built below.
    const u32 stack = b.before.r[15] & 0x7FFFFFF;
    // `now` is memory as the game's code left it and `other` the rewrite's copy; equal buffers are
    // passed over with one comparison.
    const auto walk = [&](const u8* now, const std::vector<u8>& other, u32 base, bool high) {
        if (std::memcmp(now, other.data(), other.size()) == 0) return;
        for (u32 o = 0; o < other.size(); ++o) {
            if (now[o] == other[o]) continue;
            const u32 a = base + o;
            // Bytes up to 0x4000 below the entry stack pointer, in the same megabyte, are scratch
            // space once the routine has returned, and the two versions may push different things
            // there. With the stack at 060FF000, 060FEFF0 is skipped but 060FF000 itself is
            // compared.
            if (high && ((a ^ stack) & 0x7F00000) == 0 && a < stack && stack - a <= 0x4000) continue;
            // The first four differing bytes of both RAMs together are spelled out, the rest only
            // counted: 9 differences print four and "and 5 more bytes".
            if (++counted <= 4) {
                std::snprintf(piece, sizeof piece, " [%08X] %02X/%02X", a, now[o], other[o]);
                text += piece;
            }
        }
    };
    walk(rt.highRam.host, r.high, 0x06000000, true);
    walk(rt.lowRam.host, r.low, 0x00200000, false);
    if (counted > 4) {
        std::snprintf(piece, sizeof piece, " (and %u more bytes)", counted - 4);
        text += piece;
    }

    if (!text.empty()) {
        ++check.differ;
        // This allowance is shared with the message for calls that cannot be compared.
        if (check.messagesLeft) {
            --check.messagesLeft;
            std::fprintf(stderr,
                         "rewrite %s differs (the game's code/the rewrite):%s; called with r4-r7 %08X %08X %08X %08X "
                         "from %08X\n",
                         lift.name, text.c_str(), b.before.r[4], b.before.r[5], b.before.r[6], b.before.r[7],
                         b.before.pr);
        }
    } else if (ignored) {
        // Reached only when nothing else differs; a call with exempt and real differences counts
        // under `differ` alone.
        ++check.registersOnly;
    }
    return true;
}

namespace {

// One rewrite's line in the file: `bits` holds a '1' for each instruction word reached and a '0'
// for the others.
struct CoverageLine {
    u32 address = 0;
    std::string bits;
};

// Whole lines split at tabs: name, address, coverage. A line that does not
// hold all three ends the reading, as a damaged file should.
std::map<std::string, CoverageLine> ReadCoverage(const char* path) {
    // Stays empty when the file cannot be opened, so a first run starts from nothing.
    std::map<std::string, CoverageLine> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t\r\n\v\f");
        if (start == std::string::npos) continue;  // white space is skipped, as before a name
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab1 = line.find('\t', start);
        if (tab1 == std::string::npos || tab1 == start) break;
        const size_t tab2 = line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) break;
        const std::string hex = line.substr(tab1 + 1, tab2 - tab1 - 1);
        char* end = nullptr;
        const unsigned long address = std::strtoul(hex.c_str(), &end, 16);
        const std::string bits = line.substr(tab2 + 1);
        // Anything left after the hexadecimal digits makes the address invalid. Lines read before
        // a damaged one are kept.
        if (hex.empty() || *end || bits.empty()) break;
        // If a name occurs twice, the later line wins.
        lines[line.substr(start, tab1 - start)] = {u32(address), bits};
    }
    return lines;
}

}  // namespace

void ReportRewrites(Runtime& rt) {
    if (rt.liftCheckEvery == 0) return;
    const char* path = std::getenv("MORVANE_LIFT_COVERAGE");
    if (path && *path) {
        std::map<std::string, CoverageLine> lines = ReadCoverage(path);
        for (auto& [lift, check] : rt.liftChecks) {
            // A rewrite that was never compared has no bits yet; sizing gives it a full row of
            // clear ones.
            SizeCoverage(check.coverage, *lift);
            const auto found = lines.find(lift->name);
            if (found != lines.end()) {
                const std::string& bits = found->second.bits;
                // A word counts as reached if this run or an earlier one reached it. When the
                // lengths differ, only the words both have are merged.
                for (size_t i = 0; i < check.coverage.size() && i < bits.size(); ++i)
                    if (bits[i] == '1') check.coverage[i] = true;
            }
            CoverageLine& out = lines[lift->name];
            out.address = lift->address;
            out.bits.clear();
            for (bool bit : check.coverage) out.bits.push_back(bit ? '1' : '0');
        }
        std::string text;
        char head[32];
        // Includes lines read for names without a check record in this run, so their coverage
        // survives the rewrite of the file.
        for (const auto& [name, line] : lines) {
            std::snprintf(head, sizeof head, "\t%08X\t", line.address);
            text += name + head + line.bits + "\n";
        }
        // A file that cannot be written is left as it was, unreported.
        (void)recomp::WriteWholeFile(path, text);
    }
    for (auto& [lift, check] : rt.liftChecks) {
        std::fprintf(stderr,
                     "rewrite %s: %llu calls, %llu compared with the game's code: %llu differ; %llu could not be "
                     "compared; in %llu only registers no caller reads differ; %llu writes to hardware compared\n",
                     lift->name, (unsigned long long)check.callCount, (unsigned long long)check.compared,
                     (unsigned long long)check.differ, (unsigned long long)check.notCompared,
                     (unsigned long long)check.registersOnly, (unsigned long long)check.hardwareWrites);
        const std::vector<bool>& bits = check.coverage;
        // No coverage exists when no call was compared and no file was asked for.
        if (bits.empty()) continue;
        std::string runs;
        size_t clear = 0;
        char piece[32];
        for (size_t i = 0; i < bits.size();) {
            if (bits[i]) {
                ++i;
                continue;
            }
            // Gathers neighbouring clear words into one range. For a routine at 06010000 with bits
            // 1, 0, 0, 1, i is 1 and j is 2, giving 06010002-06010004; the second address is that
            // of the last unreached word.
            size_t j = i;
            while (j + 1 < bits.size() && !bits[j + 1]) ++j;
            std::snprintf(piece, sizeof piece, " %08X-%08X", lift->address + u32(2 * i), lift->address + u32(2 * j));
            runs += piece;
            clear += j - i + 1;
            i = j + 1;
        }
        if (clear)
            std::fprintf(stderr, "    not reached in the game's routine%s (%zu of %zu words):%s\n",
                         path ? " in any run so far" : "", clear, bits.size(), runs.c_str());
    }
}

}  // namespace morvane
