// Save states, the slot files, the reset point and the menu's actions.
//
// State bytes are a 40-byte header ("TSVM", version 8, the game id) and the
// payload: the machine, the native BIOS, the CD-audio player, the game
// module's hook, the audio hash and the end tag. One routine walks the
// payload in both directions. A state file is outside input: each section's
// owner checks what it reads, and a load that fails anywhere is undone by
// loading the state from before the attempt.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/file_read.h"
#include "common/file_write.h"
#include "common/game.h"
#include "common/game_services.h"
#include "hle/hle_bios.h"
#include "machine/machine.h"
#include "machine/music.h"
#include "port/port.h"
#include "runtime/recomp.h"
#include "video/renderer.h"

namespace port {

namespace {

constexpr u32 kStateVersion = 8;
constexpr char kGameId[] = "corvessa1";
constexpr size_t kHeaderBytes = 40;
constexpr size_t kIdBytes = 32;

void Put32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
}

u32 Get32(const std::vector<u8>& in, size_t at) {
    return static_cast<u32>(in[at]) | static_cast<u32>(in[at + 1]) << 8 | static_cast<u32>(in[at + 2]) << 16 |
           static_cast<u32>(in[at + 3]) << 24;
}

bool HeaderPasses(const std::vector<u8>& data) {
    if (data.size() < kHeaderBytes) return false;
    if (Get32(data, 0) != morvane::kTagState || Get32(data, 4) != kStateVersion) return false;
    // The id is the text up to its first NUL; what follows it is not looked at.
    const char* id = reinterpret_cast<const char*>(data.data() + 8);
    const size_t length = strnlen(id, kIdBytes);
    return length == sizeof kGameId - 1 && std::memcmp(id, kGameId, length) == 0;
}

// The payload, in both directions. Every owner reads into a copy of its own
// and applies only what passed; a failure clears `ar.ok` for good.
void StateOf(Port& port, morvane::Archive& ar) {
    port.machine->Serialize(ar);
    morvane::hle::Serialize(ar);
    morvane::music::Serialize(ar);
    if (auto hook = morvane::TheGame().state) hook(ar);
    u64 hash = port.audioHash;
    ar.Value(hash);
    ar.Tag(morvane::kTagStateEnd);
    if (!ar.saving && ar.ok) port.audioHash = hash;
}

// The payload alone (run-ahead's snapshot, a load's way back), appended to `out`.
void SavePayload(Port& port, std::vector<u8>& out) {
    morvane::Archive ar;
    ar.data = &out;
    ar.saving = true;
    StateOf(port, ar);
}

// Loads a payload starting at `at`; false when any section refused it.
bool LoadPayload(Port& port, const std::vector<u8>& data, size_t at, bool sparse = false) {
    morvane::Archive ar;
    // A loading archive only reads its bytes.
    ar.data = const_cast<std::vector<u8>*>(&data);
    ar.pos = at;
    ar.saving = false;
    ar.sparse = sparse;
    StateOf(port, ar);
    return ar.ok;
}

// Run-ahead's snapshot: the payload written over the previous one, only its
// changed pieces copied.
void SnapshotPayload(Port& port, std::vector<u8>& kept) {
    morvane::Archive ar;
    ar.data = &kept;
    ar.saving = true;
    ar.sparse = true;
    StateOf(port, ar);
    kept.resize(ar.pos);
}

}  // namespace

void Port::SaveStateData(std::vector<u8>& out) {
    out.clear();
    Put32(out, morvane::kTagState);
    Put32(out, kStateVersion);
    const size_t idAt = out.size();
    out.resize(idAt + kIdBytes, 0);
    std::memcpy(out.data() + idAt, kGameId, sizeof kGameId - 1);
    SavePayload(*this, out);
}

bool Port::LoadStateData(const std::vector<u8>& data, std::string& message) {
    if (!HeaderPasses(data)) {
        message = kOtherVersion;
        return false;
    }
    std::vector<u8> wayBack;
    SavePayload(*this, wayBack);
    if (LoadPayload(*this, data, kHeaderBytes)) {
        morvane::StateLoaded();
        return true;
    }
    // Every owner takes its section back as it was before the attempt.
    if (!LoadPayload(*this, wayBack, 0)) std::fprintf(stderr, "state: the state from before the load did not load\n");
    message = kOtherVersion;
    return false;
}

std::string Port::StatePath(int slot) const {
    const std::filesystem::path folder = std::filesystem::path(options.backup).parent_path();
    return (folder / ("state" + std::to_string(slot) + ".bin")).string();
}

bool Port::SaveState(const std::string& path, std::string& message) {
    std::vector<u8> bytes;
    SaveStateData(bytes);
    const recomp::WriteResult written = recomp::WriteWholeFile(path, std::span<const u8>(bytes));
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error.c_str());
        message = kNotWritten;
        return false;
    }
    return true;
}

bool Port::LoadState(const std::string& path, std::string& message) {
    std::vector<u8> bytes;
    bool tooLarge = false;
    if (!ReadFile(path, bytes, kStateFileLimit, &tooLarge)) {
        message = tooLarge ? kOtherVersion : kNoState;
        return false;
    }
    return LoadStateData(bytes, message);
}

bool Port::SetResetPoint(std::string&) {
    SaveStateData(resetPoint);
    return true;
}

bool Port::GoToResetPoint(std::string& message) {
    if (resetPoint.empty()) {
        message = kNoResetPoint;
        return false;
    }
    return LoadStateData(resetPoint, message);
}

void Port::MenuAct(Menu::Action action) {
    std::string message;
    bool done = false;
    switch (action) {
        case Menu::Action::None: return;
        case Menu::Action::Quit:
            quit = true;
            menu.menu.open = false;
            return;
        case Menu::Action::SetResetPoint:
            SetResetPoint(message);
            menu.menu.open = false;
            return;
        case Menu::Action::SaveState: done = SaveState(StatePath(menu.menu.slot), message); break;
        case Menu::Action::LoadState: done = LoadState(StatePath(menu.menu.slot), message); break;
        case Menu::Action::GoToResetPoint: done = GoToResetPoint(message); break;
    }
    if (done) {
        menu.menu.open = false;
    } else {
        menu.menu.message = message;
    }
}

void Port::RunAhead() {
    const int n = morvane::FeatureValue("run_ahead");
    if (n < 1 || paused || menu.Speed() != 100 || !renderer) return;
    const morvane::Game& game = morvane::TheGame();
    if (game.noRunAheadNow && game.noRunAheadNow()) return;

    // Kept for the whole run, so that their storage is not allocated again
    // every frame.
    static std::vector<u8> kept;
    static std::optional<morvane::video::Renderer> keptRenderer;
    SnapshotPayload(*this, kept);
    if (keptRenderer) {
        *keptRenderer = *renderer;
    } else {
        keptRenderer.emplace(*renderer);
    }
    morvane::KeepDispatcher();
    if (gpu) gpu->KeepSprites();
    morvane::SetRunningAhead(true);

    for (int i = 0; i < n; ++i) {
        machine->RunFrame();
        if (game.afterFrame) game.afterFrame();
    }
    UpdateHud();

    if (!LoadPayload(*this, kept, 0, true)) std::fprintf(stderr, "run-ahead: the state after the frame did not load\n");
    std::swap(*renderer, *keptRenderer);
    morvane::PutDispatcherBack();
    if (gpu) gpu->PutSpritesBack();
    morvane::SetRunningAhead(false);
}

bool ReadFile(const std::string& path, std::vector<u8>& data, u64 limit, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    data.clear();
    std::string why;
    std::FILE* file = recomp::OpenRegularFile(path, why);
    if (!file) return false;
    struct stat st;
    if (::fstat(fileno(file), &st) != 0) {
        std::fclose(file);
        return false;
    }
    if (static_cast<u64>(st.st_size) > limit) {
        if (tooLarge) *tooLarge = true;
        std::fclose(file);
        return false;
    }
    try {
        data.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        return false;
    }
    const size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), file);
    // A file that grew since fstat is read only up to its size then; one that
    // shrank is what is read.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    data.resize(got);
    if (failed) data.clear();
    return !failed;
}

}  // namespace port
