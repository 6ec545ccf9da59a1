/*
 * Sets up one run of the game and takes it down again. Init opens the disc image, hands the game,
 * the music code and the machine callbacks that read through this Port, installs the start-up
 * program, chooses the GPU or the software picture, and attaches the runtime last. If a step it
 * cannot do without fails, it calls Undo and returns false. During the run SampleOut receives the
 * sound, sample by sample. Shutdown is for a run whose Init succeeded: it reports, stops the GPU
 * and the runtime, writes the files asked for and takes the callbacks back.
 */
#include "port/port.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/file_write.h"
#include "common/game.h"
#include "common/game_services.h"
#include "hle/hle_bios.h"
#include "machine/chip.h"
#include "machine/machine.h"
#include "machine/music.h"
#include "port/features.h"
#include "port/hud.h"
#include "port/png.h"
#include "port/posix.h"
#include "runtime/host_hooks.h"
#include "runtime/recomp.h"
#include "video/renderer.h"

namespace port {

namespace {

namespace fs = std::filesystem;
// Multiplier of the 64-bit FNV hash, used by SampleOut.
constexpr u64 kFnvPrime = 0x100000001B3ull;

const char* Env(const char* name) {
    return std::getenv(name);
}

// Hexadecimal addresses, each followed by any run of blanks and commas.
std::vector<u32> ReadSyncPoints(const char* text) {
    // "6004000, 6010000" gives two points. Reading ends at the first thing that is not a
    // hexadecimal number, and the points found before it are kept. A null text gives none.
    std::vector<u32> points;
    if (!text) return points;
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 16);
        // Nothing was converted, so p would not move and the loop would not end.
        if (end == p) break;
        points.push_back(static_cast<u32>(v));
        p = end;
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    }
    return points;
}

// The caller makes sure that b holds four bytes from `at` on. The bytes 06 00 40 00 give
// 0x06004000.
u32 BigEndian32(const std::vector<u8>& b, size_t at) {
    return static_cast<u32>(b[at]) << 24 | static_cast<u32>(b[at + 1]) << 16 | static_cast<u32>(b[at + 2]) << 8 |
           b[at + 3];
}

}  // namespace

Port::Port() = default;
Port::~Port() {
    // False stands for a movie that was not saved. After a recording Shutdown has already made
    // this call, so CloseJournal has to bear a second one.
    CloseJournal(false);
}

// Takes back what a failed Init has done so far. It is called from several stages, so it must cope
// with parts that were not set up yet.
void Port::Undo() {
    if (renderer) renderer->frameSink = nullptr;
    StopGpu(*this);
    // These callbacks hold a pointer to this Port and must not outlive it.
    morvane::SetDiscFileReader({});
    morvane::SetDiscSectorReader({});
    morvane::SetPadReader({});
    morvane::music::SetDisc({});
    morvane::music::SetSectorReader({});
    if (hashLogFile) std::fclose(hashLogFile);
    hashLogFile = nullptr;
    // Only an image that Init named itself is deleted, not one given with --backup. It goes before
    // its folder, because a folder that still holds a file is not removed.
    if (temporaryBackup) {
        std::error_code ec;
        fs::remove(options.backup, ec);
    }
    if (!temporaryFolder.empty()) {
        std::error_code ec;
        fs::remove(temporaryFolder, ec);  // only when empty
    }
    // The renderer belongs to the machine, so the plain pointer is dropped before the machine
    // goes.
    renderer = nullptr;
    machine.reset();
}

bool Port::Init() {
    machine = std::make_unique<morvane::machine::Machine>();
    morvane::RegisterGame();
    RegisterPortFeatures();
    // The aspect decides the widescreen feature: 4:3 is about 1.333 and switches it off, 16:9 is
    // about 1.778 and switches it on. The entry is added behind the names given with --features.
    morvane::LoadFeatures(options.settings,
                          options.features + (options.aspect > 1.34f ? ",widescreen" : ",-widescreen"));

    if (!files.Open(options.disc)) {
        std::fprintf(stderr, "Cannot read '%s' as a Saturn disc image\n", options.disc.c_str());
        if (!files.error.empty()) std::fprintf(stderr, "%s\n", files.error.c_str());
        Undo();
        return false;
    }

    morvane::music::SetDisc({[this](int track) { return files.AudioSectors(track); },
                             [this](int track, u32 n, u8* out) { return files.ReadAudioSector(track, n, out); }});
    // Finds the audio track that holds the sector, both ends included, and reads by the distance
    // from the track's start: with a start of 1000, sector 1010 is number 10 of the track. Data
    // tracks and gaps give false.
    morvane::music::SetSectorReader([this](u32 fad, u8* out) {
        for (const DiscImage::Track& t : files.image.tracks) {
            if (t.audio && t.start <= fad && fad <= t.end) return files.image.ReadRaw(t, fad - t.start, out);
        }
        return false;
    });
    // Disc addresses count from 150 sectors before the first data sector, so 150 reads sector 0
    // and 166 reads sector 16. The test comes first because the unsigned subtraction would wrap
    // below 150.
    morvane::SetDiscSectorReader([this](u32 fad, u8* out) { return fad >= 150 && files.ReadSector(fad - 150, out); });
    // The game and the machine share this reader. Only the lowest bit of the port number counts,
    // so the index stays within two pads, and the lowest three bits of the word are given as 0.
    auto padReader = [this](int port) -> u16 { return pads[port & 1].load() & 0xFFF8; };
    morvane::SetPadReader(padReader);
    morvane::SetDiscFileReader(
        [this](const std::string& name, std::vector<u8>& data) { return files.Read(name, data); });

    machine->tracks.clear();
    for (const DiscImage::Track& t : files.image.tracks) {
        // The second value is 0 for an audio track and 4 for a data track.
        machine->tracks.push_back({static_cast<u8>(t.number), static_cast<u8>(t.audio ? 0 : 4), t.start, t.end});
    }
    machine->leadOut = files.image.leadOut;
    machine->padReader = padReader;

    if (!options.bios.empty()) std::fprintf(stderr, "(--bios is not used: this build has its own start-up code)\n");

    morvane::hle::BootImage boot;
    boot.systemArea = files.systemArea;
    // The load address is the four bytes at 0xF0 to 0xF3, so the area must have at least 0xF4
    // bytes; a shorter one gives 0.
    boot.loadAddress = boot.systemArea.size() >= 0xF4 ? BigEndian32(boot.systemArea, 0xF0) : 0;
    const char* bootFile = Env("MORVANE_BOOT_FILE");
    // An empty variable counts as not set, and the first file of the disc is then the start-up
    // program.
    bool read = bootFile && *bootFile ? files.Read(bootFile, boot.program) : files.ReadFirstFile(boot.program);
    if (!read) {
        std::fprintf(stderr, "Cannot read the start-up program from the disc image '%s'\n", options.disc.c_str());
        Undo();
        return false;
    }
    // Both overrides are hexadecimal and come after the header was read, so they win over it.
    if (const char* a = Env("MORVANE_BOOT_ADDR")) boot.loadAddress = static_cast<u32>(std::strtoul(a, nullptr, 16));
    if (const char* e = Env("MORVANE_BOOT_ENTRY")) boot.entry = static_cast<u32>(std::strtoul(e, nullptr, 16));
    // This file may be absent: the start goes on with an empty buffer.
    if (!files.Read("FLD_KNL.BIN", boot.fldKnl)) boot.fldKnl.clear();
    morvane::hle::Install(*machine, std::move(boot));

    // Without --backup the image lives in a folder of our own, so that no one
    // else can plant a file or a link under its name.
    if (options.backup.empty()) {
        std::string error;
        temporaryFolder = MakePrivateFolder(TemporaryFolder(), "morvane-", error);
        if (temporaryFolder.empty()) {
            // Not fatal: options.backup stays empty and is handed to OpenBackup like that.
            std::fprintf(stderr, "No temporary backup memory image (%s): saves are kept in memory only\n",
                         error.c_str());
        } else {
            // From here on the path is treated like one given with --backup; only temporaryBackup
            // remembers that the file is to be deleted.
            options.backup = (fs::path(temporaryFolder) / ("morvane-backup-" + ProcessIdText() + ".bin")).string();
            temporaryBackup = true;
        }
    }
    if (!options.backup.empty()) {
        std::error_code ec;
        fs::path parent = fs::path(options.backup).parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);
    }
    morvane::hle::OpenBackup(options.backup);

    renderer = machine->renderer.get();
    // Without --video a run in a window uses the GPU and a headless one does not. A value other
    // than "gpu" means software.
    const bool gpuWanted = options.video == "gpu" || (options.video.empty() && !options.headless);
    if (gpuWanted && !StartGpu(*this)) {
        Undo();
        return false;
    }
    if (!gpu) {
        // The pixels are copied under the lock because MenuPicture and SaveShot read the picture
        // under the same one.
        renderer->SetMode(morvane::video::Renderer::Mode::Software, [this](u32* pixels, u32 width, u32 height) {
            std::lock_guard<std::mutex> lock(pictureMutex);
            picture.assign(pixels, pixels + static_cast<size_t>(width) * height);
            pictureWidth = width;
            pictureHeight = height;
            ++pictureCount;
        });
        auto& features = morvane::TheGame().features;
        // The wide picture needs the GPU, so the software picture takes the feature out of the
        // list. This has to follow LoadFeatures, which uses the list.
        features.erase(
            std::remove_if(features.begin(), features.end(),
                           [](const morvane::GameFeature& f) { return std::strcmp(f.key, "widescreen") == 0; }),
            features.end());
    }

    machine->chip->cdAudio = morvane::music::Next;
    machine->chip->sampleSink = [this](i16 left, i16 right) { SampleOut(left, right); };

    machine->Reset(true);

    // A movie that cannot be opened ends the start, since the run would not be the one asked for.
    // A hash log that cannot be opened is only reported below, and the run goes on without it.
    if (!options.movie.empty() && !replay.Load(options.movie)) {
        std::fprintf(stderr, "Cannot read the movie '%s'\n", options.movie.c_str());
        Undo();
        return false;
    }
    if (!options.hashLog.empty()) {
        hashLogFile = std::fopen(options.hashLog.c_str(), "w");
        if (!hashLogFile) {
            std::fprintf(stderr, "Cannot write the hash log '%s': %s\n", options.hashLog.c_str(), std::strerror(errno));
        }
    }

    morvane::Options runtime;
    // The mode is fixed here; options.cpu is not consulted.
    runtime.mode = 2;
    runtime.blockDatabasePath = options.recordBlocks;
    runtime.stats = options.stats;
    const char* sync = Env("MORVANE_SYNC_POINTS");
    if (sync && *sync) runtime.syncPoints = ReadSyncPoints(sync);
    // No failure path follows this call, so Undo does not need the Finish that Shutdown makes.
    morvane::Attach(*machine, runtime);
    return true;
}

void Port::SampleOut(i16 left, i16 right) {
    // Samples made while running ahead reach neither the hash nor the dump nor the sink.
    if (morvane::RunningAhead()) return;
    // Each sample is XORed in as 16 bits and then multiplied, left before right, so the order of
    // the samples counts as well as their values.
    audioHash = ((audioHash ^ static_cast<u16>(left)) * kFnvPrime ^ static_cast<u16>(right)) * kFnvPrime;
    if (!audioDumpTried) {
        // Set before the attempt, so that the variable is looked up and the file opened at most
        // once, even when that fails.
        audioDumpTried = true;
        const char* path = Env("MORVANE_AUDIO_DUMP");
        if (path) {
            audioDump = std::fopen(path, "wb");
            if (!audioDump) std::fprintf(stderr, "Cannot write the audio dump '%s': %s\n", path, std::strerror(errno));
        }
    }
    if (audioDump) {
        // Raw 16-bit samples, low byte first, left then right: a left sample of -2 is 0xFFFE and
        // is written as FE FF.
        const u8 bytes[4] = {static_cast<u8>(left), static_cast<u8>(static_cast<u16>(left) >> 8),
                             static_cast<u8>(right), static_cast<u8>(static_cast<u16>(right) >> 8)};
        // The flag limits the message to one per run; later samples are still tried.
        if (std::fwrite(bytes, 1, 4, audioDump) != 4 && !audioDumpFailed) {
            audioDumpFailed = true;
            std::fprintf(stderr, "Cannot write the audio dump '%s'\n", Env("MORVANE_AUDIO_DUMP"));
        }
    }
    if (audioSink) audioSink(left, right, audioSinkData);
}

std::string Port::ShaderPreset() const {
    // Only gathers the places a preset can come from; the choice between them is made in
    // ChooseShaderPreset.
    return ChooseShaderPreset(options.shader, options.settings, morvane::FeatureValue("display_shader"),
                              Env("MORVANE_SHADERS"), ProgramFolder());
}

void Port::Shutdown() {
    if (options.stats) {
        std::string line = "hardware: SMPC commands:";
        // The longest item, two hex digits and a count of 20 digits, takes 25 characters and the
        // closing zero.
        char item[32];
        for (int c = 0; c < 256; ++c) {
            if (machine->smpcCommandCounts[c] == 0) continue;
            std::snprintf(item, sizeof item, " %02X x%llu", c,
                          static_cast<unsigned long long>(machine->smpcCommandCounts[c]));
            line += item;
        }
        line += "; CD drive commands:";
        for (int c = 0; c < 256; ++c) {
            if (machine->cdCommandCounts[c] == 0) continue;
            std::snprintf(item, sizeof item, " %02X x%llu", c,
                          static_cast<unsigned long long>(machine->cdCommandCounts[c]));
            line += item;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    if (renderer) renderer->Report();
    if (renderer) renderer->frameSink = nullptr;
    StopGpu(*this);
    // The temporary image is deleted only after the runtime has finished.
    morvane::Finish();
    if (temporaryBackup) {
        std::error_code ec;
        fs::remove(options.backup, ec);
    }
    if (!temporaryFolder.empty()) {
        std::error_code ec;
        fs::remove(temporaryFolder, ec);  // kept when the run left slot files in it
    }
    if (!options.dumpRam.empty()) {
        // The machine is still there, as Shutdown does not release it, so memory and registers are
        // those at the end of the run. With the prefix "out_" the files are out_high.bin and
        // out_low.bin.
        for (const auto& [suffix, ram] :
             {std::pair{"high.bin", &machine->ramHigh}, std::pair{"low.bin", &machine->ramLow}}) {
            const std::string path = options.dumpRam + suffix;
            recomp::WriteResult r = recomp::WriteWholeFile(path, std::span<const u8>(ram->data(), ram->size()));
            if (!r) std::fprintf(stderr, "Cannot write the RAM dump '%s': %s\n", path.c_str(), r.error.c_str());
        }
        for (const morvane::machine::SH2* cpu : {&machine->master, &machine->slave}) {
            std::fprintf(stderr, "%s PC=%08X PR=%08X R:", cpu == &machine->master ? "master" : "slave ", cpu->pc,
                         cpu->pr);
            for (u32 r : cpu->r) std::fprintf(stderr, " %08X", r);
            std::fprintf(stderr, "\n");
        }
    }
    if (!options.record.empty()) {
        // The part file stays when the movie could not be written: it holds every entry.
        std::string error;
        const bool saved = recording.Save(options.record, &error);
        if (!saved) std::fprintf(stderr, "Cannot write the movie '%s': %s\n", options.record.c_str(), error.c_str());
        CloseJournal(saved);
    }
    if (hashLogFile) {
        // The error mark must be read before fclose, after which the stream is gone. fclose writes
        // out what is still buffered, so its own failure also means lost lines.
        const bool bad = std::ferror(hashLogFile) != 0;
        if (std::fclose(hashLogFile) != 0 || bad) {
            std::fprintf(stderr, "Cannot write the hash log '%s'\n", options.hashLog.c_str());
        }
        hashLogFile = nullptr;
    }
    if (audioDump) {
        const bool bad = std::ferror(audioDump) != 0;
        // fclose stands first so that the file is closed in every case; testing audioDumpFailed
        // before it would skip the call after a write error. The flag only keeps the message from
        // being shown twice.
        if ((std::fclose(audioDump) != 0 || bad) && !audioDumpFailed) {
            std::fprintf(stderr, "Cannot write the audio dump '%s'\n", Env("MORVANE_AUDIO_DUMP"));
        }
        audioDump = nullptr;
    }
    // As in Undo, the callbacks point to this Port and are dropped before it can go away.
    morvane::SetDiscFileReader({});
    morvane::SetDiscSectorReader({});
    morvane::SetPadReader({});
    morvane::music::SetDisc({});
    morvane::music::SetSectorReader({});
}

}  // namespace port
