// The one object that owns a run of the game program: the options, the
// machine, the last picture, the pads, the movies, the disc and the menu.
// `main` constructs it, calls Init once, runs frames and calls Shutdown once.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/types.h"
#include "port/disc_files.h"
#include "port/gpu_link.h"
#include "port/menu.h"
#include "port/movie.h"
#include "port/options.h"

namespace morvane::machine {
class Machine;
}
namespace morvane::video {
class Renderer;
class Gpu;
}  // namespace morvane::video
struct SDL_GPUDevice;

namespace port {

using morvane::i16;
using morvane::u16;

class Port {
  public:
    Options options;
    std::unique_ptr<morvane::machine::Machine> machine;
    std::mutex pictureMutex;
    std::vector<u32> picture;
    u32 pictureWidth = 0;
    u32 pictureHeight = 0;
    u64 pictureCount = 0;
    std::array<std::atomic<u16>, 2> pads{};
    u64 frame = 0;
    Movie replay;
    Movie recording;
    std::array<u16, 2> recordedPads{};
    u64 autoState = 0;
    void (*audioSink)(i16 left, i16 right, void* data) = nullptr;
    void* audioSinkData = nullptr;
    std::FILE* hashLogFile = nullptr;
    bool temporaryBackup = false;
    u64 audioHash = 0xCBF29CE484222325ull;
    DiscFiles files;
    morvane::video::Renderer* renderer = nullptr;
    // The GPU device and renderer (both null on the software path), made by
    // Init and released by Shutdown; `gpu` is the shell's view of gpuBackend.
    SDL_GPUDevice* gpuDevice = nullptr;
    morvane::video::Gpu* gpuBackend = nullptr;
    std::unique_ptr<GpuLink> gpuLink;
    // The GPU renderer's picture side; null: software rendering.
    GpuLink* gpu = nullptr;
    Menu menu;
    bool quit = false;
    std::string menuScript;
    bool paused = false;
    bool widescreenOn = false;
    std::vector<u8> resetPoint;
    std::string resetTest;
    // The private folder made for a temporary backup image; removed by
    // Shutdown when nothing else was left in it.
    std::string temporaryFolder;

    Port();
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // Starts the run; false (the reason printed, everything undone) when it cannot.
    bool Init();
    void Shutdown();
    void RunFrame();
    // Runs the "run_ahead" feature's frames ahead and puts everything back
    // but the picture shown; the last step of RunFrame.
    void RunAhead();
    u64 StateHash();

    // State bytes: the header and the payload of the whole emulated state.
    void SaveStateData(std::vector<u8>& out);
    // Loads state bytes; a refused load leaves the game exactly as it was
    // and gives one of the messages below.
    bool LoadStateData(const std::vector<u8>& data, std::string& message);
    // "state<slot>.bin" in the backup image's folder.
    std::string StatePath(int slot) const;
    // Writes the slot file whole (the old one stays until the new is complete).
    bool SaveState(const std::string& path, std::string& message);
    bool LoadState(const std::string& path, std::string& message);
    bool SetResetPoint(std::string& message);
    bool GoToResetPoint(std::string& message);
    // Carries out a menu action; closes the menu on success, else shows the message.
    void MenuAct(Menu::Action action);

    // The picture to draw the menu over; false when there is none.
    bool MenuPicture(std::vector<u32>& out, u32& width, u32& height);
    // Keeps the GPU's HUD layer current; nothing without a GPU.
    void UpdateHud();
    // Writes the picture as shown (HUD included) as a PNG; false (one line
    // printed) when it could not, or before the first picture.
    bool SaveShot(const std::string& path);
    void ApplyWidescreen(bool on);
    std::string ShaderPreset() const;

  private:
    void SampleOut(i16 left, i16 right);
    // The recording so far, one line per entry as it is made, in
    // "<record>.part": what a run that dies leaves. Shutdown removes it once
    // the recording is written whole.
    void JournalEntry(u64 at, const std::array<u16, 2>& words);
    void CloseJournal(bool remove);
    std::FILE* journal = nullptr;
    bool journalTried = false;
    void Undo();  // what a failed Init had done

    std::FILE* audioDump = nullptr;
    bool audioDumpTried = false;
    bool audioDumpFailed = false;
    bool hooksInstalled = false;
};

// The four messages of state actions.
inline constexpr const char* kNoState = "There is no state in this slot.";
inline constexpr const char* kOtherVersion = "This state is from another version of the game program.";
inline constexpr const char* kNotWritten = "The state could not be written.";
inline constexpr const char* kNoResetPoint = "No reset point has been set.";

// The largest state file read: a state is a few MB.
inline constexpr u64 kStateFileLimit = u64(64) << 20;

// The whole file as raw bytes; false when it cannot be opened or read. A file
// over `limit` bytes is refused by its size, before anything is read, and
// sets `*tooLarge` when given.
bool ReadFile(const std::string& path, std::vector<u8>& data, u64 limit = kStateFileLimit, bool* tooLarge = nullptr);

// The GPU renderer (port/gpu_start.cpp): StartGpu makes the device and the
// Gpu and wires them into the Port's renderer; false only when SDL cannot
// start (the reason printed). Without a usable device it prints why and
// leaves the Port on the software path. StopGpu releases both and SDL.
bool StartGpu(Port& port);
void StopGpu(Port& port);

// The window loop (port/frontend_sdl.cpp): 1 when SDL or the window cannot
// start, else 0.
int RunWindowed(Port& port);

}  // namespace port
