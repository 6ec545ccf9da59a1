/*
 * Carries out the backup-library calls a game makes, translating between its registers and records
 * in guest memory and the block image in `g_backup`. Bup picks the function and checks device and
 * format first, so the helpers below can assume a formatted image. Saves pass through BackupFile
 * in both directions, and the helpers leave their result code in R0. The two date conversions
 * don't touch the image; they count minutes from the start of 1980.
 */
#include "hle/backup_library.h"

#include <algorithm>

#include "hle/backup.h"
#include "hle/hle_bios.h"
#include "machine/sh2.h"

namespace morvane::hle {
namespace {

using bup::g_backup;
using machine::SH2;

// Non-leap month lengths.
constexpr u32 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool Leap(u32 year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
u32 YearDays(u32 year) {
    return Leap(year) ? 366 : 365;
}
// `month` counts from 0 here, so February is 1, while the guest's date record counts from 1.
u32 MonthDays(u32 year, u32 month) {
    return month == 1 && Leap(year) ? 29 : kMonthDays[month];
}

// Result codes in R0.
constexpr u32 kOk = 0;
constexpr u32 kNoDevice = 1;
constexpr u32 kUnformatted = 2;
constexpr u32 kNoRoom = 4;
constexpr u32 kNotFound = 5;
constexpr u32 kExists = 6;
constexpr u32 kDiffers = 7;

// Stops at a zero byte or after `max` bytes, so a field filled to its end needs no terminator.
std::string GuestText(SH2& cpu, u32 address, u32 max) {
    std::string s;
    for (u32 i = 0; i < max; ++i) {
        const u8 c = cpu.Read8(address + i);
        if (!c) break;
        s.push_back(char(c));
    }
    return s;
}

void Status(SH2& cpu) {
    const u32 total = u32(g_backup.image.size() / 64);
    // Blocks shared by damaged saves are counted more than once; the limit keeps the subtraction
    // below from wrapping.
    const u32 used = std::min(g_backup.GetUsedBlocks(), total);
    const u32 free = total - used;
    // Blocks counted per save as the console's library counts them.
    const u32 sum = cpu.r[5] + 91;
    const u32 per = sum / 58;
    // A size close to 2^32 wraps the sum, and one below 58 would make `per` zero and divide by it.
    const u32 fit = sum < 58 ? 0 : free / per;
    // An image of 32768 bytes without saves gives 512 blocks in total, 510 free and 32640 free
    // bytes.
    const u32 words[6] = {u32(g_backup.image.size()), total, 64, free * 64, free, fit};
    for (u32 i = 0; i < 6; ++i) cpu.Write32(cpu.r[6] + 4 * i, words[i]);
    cpu.r[0] = kOk;
}

void Write(SH2& cpu) {
    const u32 record = cpu.r[5];
    const u32 size = cpu.Read32(record + 28);
    // A size no save can have is refused before the data is read.
    if (size > g_backup.MaxDataSize()) {
        cpu.r[0] = kNoRoom;
        return;
    }
    bup::BackupFile file;
    file.name = GuestString(cpu, record);
    file.comment = GuestText(cpu, record + 12, 10);
    file.language = cpu.Read8(record + 23);
    file.date = cpu.Read32(record + 24);
    file.data.resize(size);
    for (u32 i = 0; i < size; ++i) file.data[i] = cpu.Read8(cpu.r[6] + i);
    // A zero low byte in R7 allows overwriting; with any other value an existing name gives
    // kExists.
    const int r = g_backup.Import(file, (cpu.r[7] & 0xFF) == 0);
    cpu.r[0] = r == bup::BackupMemory::kExists ? kExists : r == bup::BackupMemory::kNoRoom ? kNoRoom : kOk;
}

void Read(SH2& cpu, bool verify) {
    const auto save = g_backup.Export(GuestString(cpu, cpu.r[5]));
    if (!save) {
        cpu.r[0] = kNotFound;
        return;
    }
    const u32 to = cpu.r[6];
    for (u32 i = 0; i < save->data.size(); ++i) {
        if (!verify) {
            // Export has already cut the data to what the save's blocks hold, so a false size
            // field can't lengthen the copy or the comparison.
            cpu.Write8(to + i, save->data[i]);
        } else if (cpu.Read8(to + i) != save->data[i]) {
            cpu.r[0] = kDiffers;
            return;
        }
    }
    cpu.r[0] = kOk;
}

void Directory(SH2& cpu) {
    const std::string prefix = GuestString(cpu, cpu.r[5]);
    // R6 limits the records written, not the matches counted. With room for 2 and 5 matches, two
    // records are written and R0 is -5, which tells the game how many it needs.
    const u32 limit = cpu.r[6] & 0xFFFF;
    u32 count = 0;
    for (const auto& e : g_backup.List()) {
        if (e.name.compare(0, prefix.size(), prefix) != 0 || e.name.size() < prefix.size()) continue;
        if (count < limit) {
            const u32 at = cpu.r[7] + 36 * count;
            for (u32 i = 0; i < 12; ++i) cpu.Write8(at + i, i < 11 && i < e.name.size() ? u8(e.name[i]) : 0);
            for (u32 i = 0; i < 11; ++i) cpu.Write8(at + 12 + i, i < 10 && i < e.comment.size() ? u8(e.comment[i]) : 0);
            cpu.Write8(at + 23, e.language);
            cpu.Write32(at + 24, e.date);
            const auto save = g_backup.Export(e.name);
            // Reports the length Read would copy for this name, which can be less than the save's
            // size field.
            cpu.Write32(at + 28, save ? u32(save->data.size()) : e.size);
            cpu.Write16(at + 32, u16(e.blockCount));
        }
        ++count;
    }
    cpu.r[0] = count <= limit ? count : u32(-i32(count));
}

void DateFromMinutes(SH2& cpu) {
    const u32 m = cpu.r[4];
    u32 days = m / 1440;
    const u32 rest = m % 1440;
    // Day 0, 1 January 1980, was a Tuesday, hence the 2 with Sunday as 0.
    const u32 weekday = (days + 2) % 7;
    u32 year = 1980;
    while (days >= YearDays(year)) days -= YearDays(year++);
    // For 86400 minutes, days is 60; January takes 31 and the leap February 29, leaving 0: 1 March
    // 1980, weekday 62 % 7 = 6.
    u32 month = 0;
    while (month < 11 && days >= MonthDays(year, month)) days -= MonthDays(year, month++);
    const u8 out[6] = {u8(year - 1980), u8(month + 1), u8(days + 1), u8(rest / 60), u8(rest % 60), u8(weekday)};
    for (u32 i = 0; i < 6; ++i) cpu.Write8(cpu.r[5] + i, out[i]);
}

void MinutesFromDate(SH2& cpu) {
    const u32 at = cpu.r[4];
    const u32 y = cpu.Read8(at), month = cpu.Read8(at + 1), hour = cpu.Read8(at + 3), minute = cpu.Read8(at + 4);
    u32 day = cpu.Read8(at + 2);
    u32 days = 0;
    for (u32 year = 1980; year < 1980 + y; ++year) days += YearDays(year);
    // Adds the full months before the given one: month 3 adds January and February. Month 0 counts
    // as January and values above 12 as December; the weekday byte isn't read.
    for (u32 mo = 0; mo + 1 < std::min<u32>(month, 12); ++mo) days += MonthDays(1980 + y, mo);
    if (day == 0) day = 1;
    cpu.r[0] = ((days + day - 1) * 24 + hour) * 60 + minute;
}

}  // namespace

std::string GuestString(SH2& cpu, u32 address) {
    return GuestText(cpu, address, 11);
}

void Bup(SH2& cpu, u32 k) {
    // The date functions come before the device check because R4 holds their argument, not a
    // device number.
    if (k == 8) return DateFromMinutes(cpu);
    if (k == 9) return MinutesFromDate(cpu);
    if (k > 9) return;
    if (cpu.r[4] != 0 || g_backup.image.empty()) {
        cpu.r[0] = kNoDevice;
        return;
    }
    // Select and format must work on an unformatted image, or a game could never format it.
    if (k >= 2 && !g_backup.IsHeaderValid()) {
        cpu.r[0] = kUnformatted;
        return;
    }
    switch (k) {
        case 0: cpu.r[0] = kOk; break;
        case 1:
            g_backup.Format();
            cpu.r[0] = kOk;
            break;
        case 2: Status(cpu); break;
        case 3: Write(cpu); break;
        case 4: Read(cpu, false); break;
        case 5: cpu.r[0] = g_backup.Delete(GuestString(cpu, cpu.r[5])) ? kOk : kNotFound; break;
        case 6: Directory(cpu); break;
        case 7: Read(cpu, true); break;
    }
}

}  // namespace morvane::hle
