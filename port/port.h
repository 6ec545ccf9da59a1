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
#include "port/menu.h"
#include "port/movie.h"
#include "port/options.h"

namespace morvane::machine {
class Machine;
}
namespace morvane::video {
class Renderer;
}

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
    u64 StateHash();
    // Writes the picture (with the HUD) as a PNG; nothing before the first picture.
    void SaveShot(const std::string& path);
    void ApplyWidescreen(bool on);
    std::string ShaderPreset() const;

  private:
    void SampleOut(i16 left, i16 right);
    void Undo();  // what a failed Init had done

    std::FILE* audioDump = nullptr;
    bool audioDumpTried = false;
    bool audioDumpFailed = false;
    bool hooksInstalled = false;
};

// The window loop (port/frontend_sdl.cpp): 1 when SDL or the window cannot
// start, else 0.
int RunWindowed(Port& port);

}  // namespace port
