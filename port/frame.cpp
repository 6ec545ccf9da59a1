// The frame driver: the inputs of a frame (pads, movie, random input), the
// scripted test steps due before it, the machine's frame, the work after it
// (hook, HUD, RAM trace, counters, screenshots, hash log) and run-ahead.
//
// Scripted tools compare their frame with the count before the frame runs
// (frame 0 acts before the first frame); the tools after it use the count
// after it (the first frame is 1).
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/game.h"
#include "machine/machine.h"
#include "port/png.h"
#include "port/port.h"
#include "runtime/recomp.h"

namespace port {

namespace {

constexpr u64 kFnvPrime = 0x100000001B3ull;

// Random input: directions, and the buttons added to them.
constexpr u16 kDirs[10] = {0, 0, 0x4000, 0x8000, 0x1000, 0x2000, 0x6000, 0xA000, 0x8000, 0x4000};
// Eight entries, so that three random bits pick one. 0x0800 is left out because RunFrame draws it
// separately and far less often.
constexpr u16 kButtons[8] = {0x0400, 0x0100, 0x0200, 0x0040, 0x0020, 0x0010, 0x0008, 0x0080};

// The button word a menu-script letter presses; any other character none.
u16 LetterButton(char c) {
    switch (c) {
        case 'a': return 0x0400;
        case 'd': return 0x2000;
        case 'l': return 0x4000;
        case 'r': return 0x8000;
        case 's': return 0x0800;
        case 'u': return 0x1000;
        default: return 0;
    }
}

// The leading decimal number of a script item, as strtoull reads it (0 when none).
u64 LeadingNumber(const std::string& text) {
    // Reading stops at the first non-digit, so "120:a.png" gives 120; an item without a number
    // means frame 0.
    return std::strtoull(text.c_str(), nullptr, 10);
}

// MORVANE_PEEK: the addresses and the values last printed.
struct Peek {
    std::vector<u32> addresses;
    std::vector<u32> last;
};

// Hexadecimal addresses separated by commas (an empty item reads as 0);
// reading ends at a character that is neither part of a number nor a comma.
Peek ReadPeek(const char* text) {
    Peek peek;
    if (!text || !*text) return peek;
    const char* p = text;
    for (bool afterComma = false;; afterComma = true) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 16);
        // Text that does not begin with a number gives no addresses, but after a comma an empty
        // item still counts: "10,,20" gives 0x10, 0 and 0x20, and "10," gives 0x10 and 0.
        if (end == p && *p != ',' && !afterComma) break;
        peek.addresses.push_back(static_cast<u32>(v));
        if (*end != ',') break;
        p = end + 1;
    }
    // A fill value, so that the first frame prints unless each address happens to read as exactly
    // this.
    peek.last.assign(peek.addresses.size(), 0xDEADBEEF);
    return peek;
}

// MORVANE_RAM_TRACE: PATH[:FROM:EVERY].
struct RamTrace {
    bool wanted = false;
    std::string path;
    std::string numbers;
    std::FILE* file = nullptr;
    unsigned long long from = 0;
    unsigned long long every = 1;
};

void ForEachItem(const std::string& list, const std::function<void(const std::string&)>& each) {
    size_t start = 0;
    // At the last item comma is the list's size, so start ends one past it and the loop stops.
    // Items without a colon are skipped, and a path cannot contain a comma.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(start, comma - start);
        if (!item.empty() && item.find(':') != std::string::npos) each(item);
        start = comma + 1;
    }
}

}  // namespace

void Port::JournalEntry(u64 at, const std::array<u16, 2>& words) {
    // Set before the attempt, so that a file that cannot be opened is reported once and not at
    // each change of the pads.
    if (!journalTried) {
        journalTried = true;
        const std::string path = options.record + ".part";
        journal = std::fopen(path.c_str(), "w");
        if (!journal) {
            std::fprintf(stderr, "Cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
            return;
        }
        std::fputs(Movie::kHeader, journal);
    }
    if (!journal) return;
    std::fprintf(journal, "%llu %04x %04x\n", static_cast<unsigned long long>(at), words[0], words[1]);
    // Flushed per entry, so that a run that dies keeps its input so far.
    std::fflush(journal);
}

void Port::CloseJournal(bool remove) {
    if (journal) std::fclose(journal);
    journal = nullptr;
    // Closed first, since Windows does not remove an open file. Without journalTried, a .part file
    // from an earlier run could be deleted.
    if (remove && journalTried) std::remove((options.record + ".part").c_str());
}

void Port::RunFrame() {
    // 1. Peek.
    static Peek peek = ReadPeek(std::getenv("MORVANE_PEEK"));
    if (!peek.addresses.empty()) {
        bool changed = false;
        for (size_t i = 0; i < peek.addresses.size(); ++i) {
            const u32 v = machine->master.Read32(peek.addresses[i]);
            changed |= v != peek.last[i];
            peek.last[i] = v;
        }
        if (changed) {
            std::printf("peek %6llu:", static_cast<unsigned long long>(frame));
            for (u32 v : peek.last) std::printf(" %08X", v);
            std::printf("\n");
        }
    }

    // 2. Movie replay.
    if (!options.movie.empty()) {
        // A movie lists changes only; on a frame without an entry the pads keep their words.
        auto at = replay.entries.find(frame);
        if (at != replay.entries.end()) {
            pads[0].exchange(at->second.first);
            pads[1].exchange(at->second.second);
        }
    }

    // 3. Random input.
    if (options.autoSeed != 0 && frame >= options.autoFrom) {
        // The low bit is forced on because a xorshift state of 0 would stay 0 for ever.
        if (autoState == 0) autoState = (options.autoSeed * 0x9E3779B97F4A7C15ull) | 1;
        // New words come on multiples of 6 and are held in between: with autoFrom 100 the first
        // come at frame 102. Both players draw from one sequence, so their order matters for
        // repeating a run.
        if (frame % 6 == 0) {
            for (int player = 0; player < 2; ++player) {
                u64 x = autoState;
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                autoState = x;
                u16 d = kDirs[x % 10];
                // About two draws in three add a button and one in four adds another, which may be
                // the same one.
                if ((x >> 8) % 3 != 0) d |= kButtons[(x >> 16) & 7];
                if ((x & 0x3000000) == 0) d |= kButtons[(x >> 32) & 7];
                const u64 e = x >> 40;
                const bool start = player == 0 ? e % 20 == 0 : e % 2000 == 0;
                pads[player].exchange(start ? static_cast<u16>(d | 0x0800) : d);
            }
        }
    }

    // 4. Recording.
    if (!options.record.empty()) {
        // Read after the movie and the random input, so that the recording holds what they set for
        // this frame. Frame 0 is written even with no change, to give the movie its starting
        // words.
        const std::array<u16, 2> now{pads[0].load(), pads[1].load()};
        if (frame == 0 || now != recordedPads) {
            recording.entries[frame] = {now[0], now[1]};
            recordedPads = now;
            JournalEntry(frame, now);
        }
    }

    // 5. Menu script.
    if (!menuScript.empty() && LeadingNumber(menuScript) == frame) {
        // "120:dda:menu.png" opens the menu at frame 120, presses d, d and a, then writes
        // menu.png. Without a second colon the length wraps to a huge count and substr takes the
        // rest; without a first, the digits count as letters that press nothing.
        const size_t first = menuScript.find(':');
        const size_t second = first == std::string::npos ? std::string::npos : menuScript.find(':', first + 1);
        const std::string letters =
            first == std::string::npos ? menuScript : menuScript.substr(first + 1, second - first - 1);
        menu.Open(true);
        for (char c : letters) MenuAct(menu.Buttons(LetterButton(c)));
        if (second != std::string::npos && menu.menu.open) {
            std::vector<u32> pixels;
            u32 width = 0, height = 0;
            if (MenuPicture(pixels, width, height)) {
                menu.menu.Draw(pixels.data(), static_cast<int>(width), static_cast<int>(height));
                const std::string shot = menuScript.substr(second + 1);
                if (!WritePng(shot.c_str(), pixels.data(), width, height)) {
                    std::fprintf(stderr, "Cannot write the menu picture '%s'\n", shot.c_str());
                }
            }
        }
        // Shut whatever the letters did, so that the frame below starts with the menu closed.
        menu.menu.open = false;
    }

    // 6. Reset-point test.
    if (!resetTest.empty()) {
        // "100:200" sets the point at frame 100 and goes back to it at 200. With one number, or
        // two equal ones, the set branch wins and there is no return.
        const size_t colon = resetTest.find(':');
        const u64 go =
            colon == std::string::npos ? LeadingNumber(resetTest) : LeadingNumber(resetTest.substr(colon + 1));
        std::string message;
        if (LeadingNumber(resetTest) == frame) {
            SetResetPoint(message);
        } else if (go == frame && !GoToResetPoint(message)) {
            std::fprintf(stderr, "reset point: %s\n", message.c_str());
        }
    }

    // 7. Scripted loads, then saves.
    for (bool load : {true, false}) {
        // Loads go first, so a frame with both saves the state just loaded.
        ForEachItem(load ? options.stateLoad : options.stateSave, [&](const std::string& item) {
            if (LeadingNumber(item) != frame) return;
            // Cut at the first colon only, so the path may contain others, as after a drive
            // letter.
            const std::string path = item.substr(item.find(':') + 1);
            std::string message;
            if (!(load ? LoadState(path, message) : SaveState(path, message))) {
                std::fprintf(stderr, "state: %s\n", message.c_str());
            }
        });
    }

    // 8. Widescreen follows its feature on the GPU.
    if (gpu && morvane::FeatureOn("widescreen") != widescreenOn) {
        widescreenOn = !widescreenOn;
        if (renderer) ApplyWidescreen(widescreenOn);
    }

    // 9.-12.
    machine->RunFrame();
    ++frame;
    if (auto hook = morvane::TheGame().afterFrame) hook();
    UpdateHud();

    // 13. RAM trace.
    static RamTrace trace = [] {
        RamTrace t;
        const char* text = std::getenv("MORVANE_RAM_TRACE");
        if (!text) return t;
        t.wanted = true;
        const std::string s = text;
        const size_t colon = s.find(':');
        t.path = s.substr(0, colon);
        if (colon != std::string::npos) t.numbers = s.substr(colon + 1);
        return t;
    }();
    if (trace.wanted) {
        if (!trace.file) {
            trace.file = std::fopen(trace.path.c_str(), "wb");
            if (trace.file && !trace.numbers.empty()) {
                std::sscanf(trace.numbers.c_str(), "%llu:%llu", &trace.from, &trace.every);
            }
            // Guards the remainder below against division by 0.
            if (trace.every == 0) trace.every = 1;
        }
        // "ram.bin:100:10" appends the high RAM after frames 100, 110, 120 and so on. The test
        // against from comes first because the unsigned subtraction would wrap.
        if (trace.file && frame >= trace.from && (frame - trace.from) % trace.every == 0) {
            std::fwrite(machine->ramHigh.data(), 1, machine->ramHigh.size(), trace.file);
        }
    }

    // 14. Statistics from a chosen frame on.
    static const char* countFrom = std::getenv("MORVANE_COUNT_FROM_FRAME");
    if (countFrom && std::strtoull(countFrom, nullptr, 10) == frame) morvane::ResetRunCounts();

    // 15. Screenshots.
    if (options.shotEvery != 0 && frame % static_cast<u32>(options.shotEvery) == 0) {
        // With shotEvery 60 and prefix "s" the names are s000060.png, s000120.png and so on.
        char name[1024];
        std::snprintf(name, sizeof name, "%s%06llu.png", options.shotPrefix.c_str(),
                      static_cast<unsigned long long>(frame));
        SaveShot(name);
    }

    // 16. Hash log, flushed so that a run that dies shows how far it got.
    if (hashLogFile) {
        std::fprintf(hashLogFile, "%llu %016llx\n", static_cast<unsigned long long>(frame),
                     static_cast<unsigned long long>(StateHash()));
        std::fflush(hashLogFile);
    }

    // 17.
    RunAhead();
}

// FNV-1a taken over 64-bit words instead of bytes, so the values differ from a standard FNV-1a of
// the same data. The order of the parts is significant: changing it makes earlier hash logs
// useless for comparison.
u64 Port::StateHash() {
    u64 h = 0xCBF29CE484222325ull;
    auto take = [&h](u64 w) { h = (h ^ w) * kFnvPrime; };
    auto takeBytes = [&](const u8* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            u64 w = 0;
            // Built from the highest byte down, which gives the little-endian value on any host.
            for (int k = 7; k >= 0; --k) w = w << 8 | p[i + k];
            take(w);
        }
        for (; i < n; ++i) take(p[i]);
    };
    takeBytes(machine->ramHigh.data(), machine->ramHigh.size());
    takeBytes(machine->ramLow.data(), machine->ramLow.size());
    for (const morvane::machine::SH2* cpu : {&machine->master, &machine->slave}) {
        // Registers go in as pairs, eight words, with pc and pr as a ninth; no other CPU register
        // is hashed.
        for (int i = 0; i < 16; i += 2) take(cpu->r[i] | static_cast<u64>(cpu->r[i + 1]) << 32);
        take(cpu->pc | static_cast<u64>(cpu->pr) << 32);
    }
    // Only the variable's presence counts, not its value. Leaving the picture out lets runs be
    // compared whose drawing differs.
    if (!std::getenv("MORVANE_HASH_NO_PICTURE")) {
        // Each pixel is 4 bytes, red first: two pixels make one little-endian word.
        std::lock_guard<std::mutex> lock(pictureMutex);
        const size_t n = picture.size();
        for (size_t i = 0; i + 1 < n; i += 2) take(picture[i] | static_cast<u64>(picture[i + 1]) << 32);
        // An odd last pixel goes in byte by byte, lowest first, as takeBytes treats its tail.
        if (n & 1) {
            for (int k = 0; k < 32; k += 8) take((picture[n - 1] >> k) & 0xFF);
        }
    }
    take(audioHash);
    return h;
}

}  // namespace port
