/*
 * Runs the game in an SDL window: one loop turns events and pad state into input, advances the
 * game by at most one frame per pass, queues its sound and shows its picture or the menu. A
 * picture reaches the window by one of three ways: the GPU backend presenting directly, an OpenGL
 * shader chain, or the rendered view. That way is chosen when the window is made, and a new shader
 * choice may tear the window down and make it again. Each pass keeps a fixed order of shader
 * change, scripted steps, events, pads, then menu or game, so input acts in the pass that reads
 * it.
 */
#include "port/frontend_sdl.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/game.h"
#include "common/game_services.h"
#include "port/bindings.h"
#include "port/frontend_sdl_logic.h"
#include "port/frontend_sdl_view.h"
#include "port/hud.h"
#include "port/png.h"
#include "port/port.h"
#include "port/shading.h"
#include "video/fit.h"
#include "video/gpu/gpu.h"

namespace port {

namespace {

// The hook lives in a function-local static, built at the first call, so it can be set before any
// loop exists.
std::function<void(uint64_t)>& PassHook() {
    static std::function<void(uint64_t)> hook;
    return hook;
}

constexpr int kWindowTimes[5] = {3, 2, 4, 5, 6};
// Nanoseconds, to match SDL_GetTicksNS: a timed note stays for 1.5 seconds.
constexpr uint64_t kNoteTime = 1'500'000'000;
constexpr uint64_t kMenuSleepMs = 8;

// The sound chip's samples of one pass, and the stream they go to.
struct AudioOut {
    // Stays null when no sound device opens; the sink is then not installed and the game plays
    // silently.
    SDL_AudioStream* stream = nullptr;
    // Interleaved left and right values. They gather while a frame runs, and QueueSound empties
    // them in the same pass.
    std::vector<int16_t> samples;
};

// Called by the game for each stereo sample while RunFrame runs; data is the AudioOut that Run
// registered with the sink.
void AudioSink(int16_t left, int16_t right, void* data) {
    auto* out = static_cast<AudioOut*>(data);
    out->samples.push_back(left);
    out->samples.push_back(right);
}

// Looks at the live key state, because key events pushed by RunSteps carry no modifier bits.
bool AltHeld(const bool* keys) {
    return keys[SDL_SCANCODE_LALT] || keys[SDL_SCANCODE_RALT];
}

// Holds the whole state of one windowed run. It is also the MenuSide handed to ReadInput, which
// lets pad and keyboard reading open, close and press the menu without knowing about windows.
class WindowLoop final : public MenuSide {
  public:
    // The pacer gets its clock and its sleep as functions, both in nanoseconds.
    explicit WindowLoop(Port& port)
        : port_(port), pacer_([] { return SDL_GetTicksNS(); }, [](uint64_t ns) { SDL_DelayPrecise(ns); }) {}

    int Run();

    // MenuSide
    bool IsOpen() const override { return port_.menu.menu.open; }
    bool Open() override;
    void Close() override { port_.menu.menu.open = false; }
    bool Press(unsigned bits) override;
    void ClearMessage() override { port_.menu.menu.message.clear(); }

  private:
    bool MakeWindow(int width, int height, SDL_WindowFlags flags);
    void DropWindow();
    bool ShaderChange();
    void RunSteps();
    void WriteLog();
    void HandleEvents();
    void HandleKey(const SDL_KeyboardEvent& key);
    void HandleGamepadButton(const SDL_GamepadButtonEvent& button);
    void ToggleMenu();
    void ReadPads();
    void TimedNote(const std::string& text);
    void ResetPointKey(bool set);
    void UpdateNote();
    void PresentMenu();
    void PresentFrame();
    void ShowShaded(const uint32_t* pixels, int width, int height, bool shade);
    void ShowRendered();
    void PresentGpu();
    morvane::video::Gpu* Gpu() const { return port_.gpuBackend; }
    void QueueSound();
    int Speed() const { return port_.menu.Speed(); }
    int& Slot() { return port_.menu.menu.slot; }
    int Feature(const char* name) const { return morvane::FeatureValue(name); }

    Port& port_;
    Pacer pacer_;
    bool hidden_ = false;
    bool log_ = false;
    std::vector<TestStep> steps_;
    SDL_Window* window_ = nullptr;
    RenderedView view_;
    Shading shading_;
    // True only while shading_ owns the window's OpenGL context. Presenting and teardown both
    // branch on it, so it must change together with the window.
    bool shaderOn_ = false;
    // Path of the chain in use, empty for none. MakeWindow clears it when the chain fails to open
    // or load.
    std::string preset_;
    int shaderChoice_ = 0;
    AudioOut audio_;
    // The mute state last given to the stream. It starts false because a new stream plays at full
    // gain, so a muted start is applied in the first pass.
    bool mutedApplied_ = false;
    std::vector<SDL_Gamepad*> gamepads_;
    uint64_t pass_ = 0;
    bool running_ = true;
    bool paused_ = false;
    // Asks for one frame while paused. Being a flag, it gives one frame however many F8 events
    // arrive in a pass.
    bool step_ = false;
    bool menuRedraw_ = false;
    // The first is the game picture taken when the menu opened, the second that picture with the
    // menu drawn over it.
    std::vector<uint32_t> menuPicture_, menuCopy_;
    unsigned menuWidth_ = 0, menuHeight_ = 0;
    std::vector<uint32_t> frameCopy_;
    int frameWidth_ = 0, frameHeight_ = 0;
    // The picture count last uploaded. All bits set matches no real count, so that value forces a
    // fresh upload.
    uint64_t shownCount_ = ~0ull;
    uint64_t hudSerial_ = ~0ull;
    float shownAspect_ = 0;
    std::vector<uint32_t> shaded_;
    std::string note_;
    // Zero means that no timed note is showing.
    uint64_t noteUntil_ = 0;
    uint64_t start_ = 0;
    std::string loggedStatus_;
    // Keeps a paused game from logging the same frame in every pass.
    uint64_t loggedFrame_ = ~0ull;
    InputMemory input_;
};

// Fails, leaving the menu closed and the old picture in place, when the port has no picture to put
// behind the menu.
bool WindowLoop::Open() {
    std::vector<uint32_t> picture;
    uint32_t width = 0, height = 0;
    if (!port_.MenuPicture(picture, width, height)) return false;
    menuPicture_ = std::move(picture);
    menuWidth_ = width;
    menuHeight_ = height;
    port_.menu.Open(true);
    menuRedraw_ = true;
    return true;
}

// The menu turns the buttons into a result and MenuAct carries it out, which may close the menu.
// Returns true when the menu is closed afterwards.
bool WindowLoop::Press(unsigned bits) {
    port_.MenuAct(port_.menu.Press(bits));
    if (!IsOpen()) return true;
    menuRedraw_ = true;
    return false;
}

void WindowLoop::ToggleMenu() {
    if (IsOpen()) {
        Close();
    } else {
        Open();
    }
}

// Uses preset_ to choose between a shader window and a plain or GPU one. On failure window_ may
// still be set, so the caller has to run DropWindow.
bool WindowLoop::MakeWindow(int width, int height, SDL_WindowFlags flags) {
    SDL_WindowFlags base = Gpu() ? SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY : SDL_WINDOW_RESIZABLE;
    bool opengl = false;
    if (!preset_.empty()) {
        std::string why;
        if (Shading::Available(why)) {
            base = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_OPENGL;
            opengl = true;
            Shading::PrepareWindow();
        } else {
            std::fprintf(stderr, "shader: %s\n", why.c_str());
        }
    }
    window_ = SDL_CreateWindow("morvane", width, height, flags | base | (hidden_ ? SDL_WINDOW_HIDDEN : 0));
    if (!window_) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        return false;
    }
    shaderOn_ = false;
    // A chain that fails is not fatal: the OpenGL window is destroyed, preset_ is emptied and the
    // function calls itself once more. The empty preset_ rules out a second retry.
    if (opengl) {
        std::string error;
        if (shading_.Open(window_, error) && shading_.Load(preset_, error)) {
            shaderOn_ = true;
            if (Gpu()) Gpu()->offscreen = true;  // native size, read back for the shader
            return true;
        }
        std::fprintf(stderr, "shader: %s\n", error.c_str());
        shading_.Close();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        preset_.clear();
        return MakeWindow(width, height, flags & ~SDL_WINDOW_OPENGL);
    }
    if (Gpu()) {
        Gpu()->offscreen = false;
        // The device claims the window only on this path. With a shader the window belongs to
        // OpenGL, and the GPU renders offscreen instead.
        if (!SDL_ClaimWindowForGPUDevice(port_.gpuDevice, window_)) {
            std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
            return false;
        }
        // Immediate mode does not wait for the display's refresh, which leaves the timing to
        // pacer_. Where it is not supported, the swapchain keeps its default mode.
        if (SDL_WindowSupportsGPUPresentMode(port_.gpuDevice, window_, SDL_GPU_PRESENTMODE_IMMEDIATE)) {
            SDL_SetGPUSwapchainParameters(port_.gpuDevice, window_, SDL_GPU_SWAPCHAINCOMPOSITION_SDR,
                                          SDL_GPU_PRESENTMODE_IMMEDIATE);
        }
        // Sizes in pixels, not window units: with high pixel density the two differ.
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        Gpu()->SizeFor(w, h);
        return true;
    }
    if (!view_.Create(window_)) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

// Also copes with a half-made window. The shader context or the GPU claim has to go before the
// window it is tied to, and the GPU must be idle before its swapchain is released.
void WindowLoop::DropWindow() {
    if (shaderOn_) {
        shading_.Close();
    } else if (Gpu() && window_) {
        SDL_WaitForGPUIdle(port_.gpuDevice);
        SDL_ReleaseWindowFromGPUDevice(port_.gpuDevice, window_);
    }
    view_.Destroy();
    shaderOn_ = false;
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

// A new display_shader choice: a new chain on the running context, or the
// window made again. False when the window could not be made again.
bool WindowLoop::ShaderChange() {
    const int choice = Feature("display_shader");
    if (choice == shaderChoice_) return true;
    // Stored before the load is tried, so a preset that fails is reported once and not retried in
    // every pass.
    shaderChoice_ = choice;
    const std::string path = port_.ShaderPreset();
    if (path == preset_) return true;
    // With a context already running, only the chain is swapped. Going to or from no shader needs
    // the other kind of window, so that case falls through to the rebuild.
    if (!path.empty() && shaderOn_) {
        std::string error;
        if (shading_.Load(path, error)) {
            preset_ = path;
        } else {
            std::fprintf(stderr, "shader: %s\n", error.c_str());
        }
        return true;
    }
    // Size and fullscreen state are read before the window goes, to be given to the new one.
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    DropWindow();
    preset_ = path;
    if (!MakeWindow(width, height, fullscreen ? SDL_WINDOW_FULLSCREEN : 0)) return false;
    // The new view has an empty texture, so the current picture must be uploaded again even if the
    // game is paused.
    shownCount_ = ~0ull;
    menuRedraw_ = true;
    return true;
}

// Runs the steps whose pass number equals the current one. Run counts up before calling this, so
// the first pass is 1 and a step for pass 0 does not fire.
void WindowLoop::RunSteps() {
    for (const TestStep& s : steps_) {
        if (s.pass != pass_) continue;
        const std::string& a = s.action;
        if (a == "QUIT") {
            running_ = false;
        } else if (a.rfind("FEATURE=", 0) == 0) {
            // For example "FEATURE=display_shader=2" leaves "display_shader=2"; the equals sign is
            // at 14, so the name is the first 14 characters and the value is 2. Without a second
            // equals sign nothing is set.
            const std::string rest = a.substr(8);
            const size_t eq = rest.find('=');
            if (eq != std::string::npos) {
                morvane::SetFeatureValue(rest.substr(0, eq), std::atoi(rest.c_str() + eq + 1));
            }
        } else if (a.rfind("SHOT=", 0) == 0) {
            const std::string path = a.substr(5);
            std::vector<uint32_t> pixels;
            int width = 0, height = 0;
            // Prefers the picture after shading and falls back to the port's own shot. Either way
            // it shows the state before this pass runs its frame.
            if (shaderOn_ && shading_.ReadBack(pixels, width, height)) {
                WritePng(path.c_str(), pixels.data(), static_cast<unsigned>(width), static_cast<unsigned>(height));
            } else {
                port_.SaveShot(path);
            }
        }
        // Zero means that the action names no key. Otherwise a key event is queued, and
        // HandleEvents, which runs next, treats it like a real press in the same pass.
        if (const int code = StepKey(a)) {
            SDL_Event e{};
            e.type = SDL_EVENT_KEY_DOWN;
            e.key.timestamp = SDL_GetTicksNS();
            e.key.windowID = SDL_GetWindowID(window_);
            e.key.scancode = static_cast<SDL_Scancode>(code);
            e.key.key = SDL_GetKeyFromScancode(e.key.scancode, SDL_KMOD_NONE, false);
            e.key.down = true;
            SDL_PushEvent(&e);
        }
    }
}

// Writes a line when the status text changes, and also at each frame number divisible by 60. A
// game paused at frame 120 logs that frame once.
void WindowLoop::WriteLog() {
    const std::string status = StatusText(IsOpen(), paused_, Speed(), Slot(), note_);
    const uint64_t frame = port_.frame;
    if (status != loggedStatus_ || (frame % 60 == 0 && frame != loggedFrame_)) {
        std::fprintf(stderr, "window: pass %llu frame %llu at %.0f ms: %s\n", static_cast<unsigned long long>(pass_),
                     static_cast<unsigned long long>(frame), (SDL_GetTicksNS() - start_) / 1e6, status.c_str());
        loggedStatus_ = status;
        loggedFrame_ = frame;
    }
}

// Replaces any note on show and restarts the time. UpdateNote ends it, and since that runs only
// with the menu closed, a note can outlast its time while the menu is open.
void WindowLoop::TimedNote(const std::string& text) {
    note_ = text;
    SetHudNote(text);
    noteUntil_ = SDL_GetTicksNS() + kNoteTime;
}

void WindowLoop::ResetPointKey(bool set) {
    std::string message;
    if (set) {
        port_.SetResetPoint(message);
        TimedNote("RESET POINT SET");
    } else if (port_.GoToResetPoint(message)) {
        TimedNote("RESET");
    } else {
        TimedNote(message);
    }
}

void WindowLoop::HandleKey(const SDL_KeyboardEvent& key) {
    const bool alt = (key.mod & SDL_KMOD_ALT) != 0 || AltHeld(SDL_GetKeyboardState(nullptr));
    std::string message;
    switch (key.scancode) {
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_F1:
            // Key repeat is ignored, or a held key would flicker the menu open and shut.
            if (!key.repeat) ToggleMenu();
            break;
        case SDL_SCANCODE_RETURN:
            if (alt) SDL_SetWindowFullscreen(window_, (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0);
            break;
        case SDL_SCANCODE_F11:
            SDL_SetWindowFullscreen(window_, (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0);
            break;
        case SDL_SCANCODE_MINUS:
        case SDL_SCANCODE_EQUALS: {
            const int speed = key.scancode == SDL_SCANCODE_MINUS ? SpeedDown(Speed()) : SpeedUp(Speed());
            port_.menu.SetSpeed(speed);
            TimedNote(SpeedNote(speed));
            break;
        }
        case SDL_SCANCODE_F2:
        case SDL_SCANCODE_F3:
            // Reset points and saved states are left alone while the menu is open.
            if (!IsOpen()) ResetPointKey(key.scancode == SDL_SCANCODE_F2);
            break;
        case SDL_SCANCODE_F4: paused_ = !paused_; break;
        case SDL_SCANCODE_F5:
        case SDL_SCANCODE_F9:
            if (!IsOpen()) {
                const std::string path = port_.StatePath(Slot());
                const bool ok =
                    key.scancode == SDL_SCANCODE_F5 ? port_.SaveState(path, message) : port_.LoadState(path, message);
                if (!ok) std::fprintf(stderr, "state %d: %s\n", Slot(), message.c_str());
            }
            break;
        case SDL_SCANCODE_F6:
        case SDL_SCANCODE_F7:
            // The slot can change with the menu open, so the menu is drawn again.
            Slot() = SlotAfter(Slot(), key.scancode == SDL_SCANCODE_F6 ? -1 : 1);
            menuRedraw_ = true;
            break;
        case SDL_SCANCODE_F8:
            // Pausing as well means that the first press stops a running game after one more
            // frame, and later presses advance it frame by frame.
            paused_ = true;
            step_ = true;
            break;
        default: break;
    }
}

// A button bound on either pad belongs to the game, so it gets no shortcut here.
void WindowLoop::HandleGamepadButton(const SDL_GamepadButtonEvent& event) {
    const int button = event.button;
    const int count = BindingTable().count;
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < count; ++r) {
            if (g_bindings.pads[c][r].button == button) return;  // read as a Saturn button
        }
    }
    if (button == SDL_GAMEPAD_BUTTON_BACK || button == SDL_GAMEPAD_BUTTON_LEFT_STICK) {
        ToggleMenu();
        // Once set, the flag is kept: a left stick press after it does not clear what Back set.
        if (!input_.backToggled) input_.backToggled = button == SDL_GAMEPAD_BUTTON_BACK;
    } else if (button == SDL_GAMEPAD_BUTTON_RIGHT_STICK && !IsOpen()) {
        // One button does both jobs: it sets the reset point while there is none and goes to it
        // afterwards.
        ResetPointKey(port_.resetPoint.empty());
    }
}

void WindowLoop::HandleEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_EVENT_QUIT: running_ = false; break;
            case SDL_EVENT_KEY_DOWN: HandleKey(e.key); break;
            case SDL_EVENT_GAMEPAD_ADDED:
                // SDL also sends this event for pads connected before start-up, so no separate
                // scan is needed. The list owns the opened pads.
                if (SDL_Gamepad* pad = SDL_OpenGamepad(e.gdevice.which)) gamepads_.push_back(pad);
                break;
            case SDL_EVENT_GAMEPAD_REMOVED:
                for (auto it = gamepads_.begin(); it != gamepads_.end(); ++it) {
                    if (SDL_GetGamepadID(*it) == e.gdevice.which) {
                        SDL_CloseGamepad(*it);
                        gamepads_.erase(it);
                        // The erase makes the iterator invalid, so the loop must end here.
                        break;
                    }
                }
                break;
            case SDL_EVENT_GAMEPAD_BUTTON_DOWN: HandleGamepadButton(e.gbutton); break;
            default: break;
        }
    }
}

// Takes a snapshot of each open pad and lets ReadInput combine them with the keyboard. It must
// follow HandleEvents, whose polling refreshes the SDL state, and come before Run tests IsOpen, as
// it may open or close the menu.
void WindowLoop::ReadPads() {
    std::vector<PadSnapshot> pads(gamepads_.size());
    for (size_t i = 0; i < gamepads_.size(); ++i) {
        for (int b = 0; b < PadSnapshot::kButtons; ++b) {
            pads[i].buttons[b] = SDL_GetGamepadButton(gamepads_[i], static_cast<SDL_GamepadButton>(b));
        }
        for (int a = 0; a < PadSnapshot::kAxes; ++a) {
            pads[i].axes[a] = SDL_GetGamepadAxis(gamepads_[i], static_cast<SDL_GamepadAxis>(a));
        }
    }
    const InputResult r = ReadInput(input_, SDL_GetKeyboardState(nullptr), pads, *this);
    morvane::Look() = {r.look[0], r.look[1], r.look[2]};
    port_.pads[0].exchange(r.words[0]);
    port_.pads[1].exchange(r.words[1]);
}

// Lets a timed note run out, then shows the idle note for the current pause state and speed.
void WindowLoop::UpdateNote() {
    if (noteUntil_ != 0 && SDL_GetTicksNS() < noteUntil_) return;
    noteUntil_ = 0;
    note_ = IdleNote(paused_, Speed());
    SetHudNote(note_);
}

// Fits the picture into the drawable area by the scaling and shape settings. The shade flag is
// false for the menu and true for the game.
void WindowLoop::ShowShaded(const uint32_t* pixels, int width, int height, bool shade) {
    int w = 0, h = 0;
    shading_.Size(w, h);
    if (w <= 0 || h <= 0) return;  // minimised: nothing to fit into
    const morvane::video::PictureRect r = morvane::video::FitPicture(
        w, h, static_cast<float>(width), static_cast<float>(height), morvane::video::kDefaultAspect,
        Feature("display_scaling"), Feature("display_shape"));
    shading_.Show(pixels, width, height, SDL_FRect{r.x, r.y, r.w, r.h}, shade);
}

void WindowLoop::ShowRendered() {
    view_.Present(Feature("display_scaling"), Feature("display_shape"));
}

void WindowLoop::PresentMenu() {
    // Remembered because the flag is cleared before the GPU branch needs it.
    const bool redraw = menuRedraw_;
    if (menuRedraw_) {
        // Drawing on a copy keeps the background free of earlier menu states.
        menuCopy_ = menuPicture_;
        port_.menu.menu.Draw(menuCopy_.data(), static_cast<int>(menuWidth_), static_cast<int>(menuHeight_));
    }
    menuRedraw_ = false;
    if (menuCopy_.empty()) return;
    if (shaderOn_) {
        ShowShaded(menuCopy_.data(), static_cast<int>(menuWidth_), static_cast<int>(menuHeight_), false);
        return;
    }
    if (Gpu()) {
        // The GPU keeps showing the overlay until the menu closes.
        if (redraw) Gpu()->SetOverlay(menuCopy_.data(), menuWidth_, menuHeight_);
        Gpu()->Present(window_);
        return;
    }
    if (view_.HasSize(static_cast<int>(menuWidth_), static_cast<int>(menuHeight_))) {
        view_.Upload(menuCopy_.data(), static_cast<int>(menuWidth_), static_cast<int>(menuHeight_));
    }
    ShowRendered();
    shownCount_ = ~0ull;  // the game picture goes back into the texture after the menu
}

void WindowLoop::PresentGpu() {
    morvane::video::Gpu& gpu = *Gpu();
    // A new aspect changes the window's width and keeps its height: at height 720 and aspect 4/3
    // the width becomes 960, the 0.5 rounding to nearest. Fullscreen and maximized windows keep
    // their size.
    if (gpu.aspect != shownAspect_) {
        shownAspect_ = gpu.aspect;
        if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) == 0) {
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            SDL_SetWindowSize(window_, static_cast<int>(static_cast<float>(h) * gpu.aspect + 0.5f), h);
        }
    }
    port_.UpdateHud();
    if (!shaderOn_) {
        gpu.Present(window_);
        return;
    }
    gpu.SizeFor(0, 0);
    if (gpu.ReadShown(shaded_)) {
        ShowShaded(shaded_.data(), static_cast<int>(gpu.outputWidth), static_cast<int>(gpu.outputHeight), true);
    }
}

void WindowLoop::PresentFrame() {
    if (Gpu()) {
        PresentGpu();
        return;
    }
    {
        // The lock keeps count, size and pixels of one picture together. Drawing to the window
        // happens after it is released, from the copy.
        std::lock_guard<std::mutex> lock(port_.pictureMutex);
        const uint64_t serial = HudShownSerial();
        // A changed HUD alone is reason enough to redraw, so notes still appear and vanish while
        // the game is paused. A zero size means that there is no picture yet.
        if ((port_.pictureCount != shownCount_ || serial != hudSerial_) && port_.pictureWidth != 0 &&
            port_.pictureHeight != 0) {
            shownCount_ = port_.pictureCount;
            hudSerial_ = serial;
            frameWidth_ = static_cast<int>(port_.pictureWidth);
            frameHeight_ = static_cast<int>(port_.pictureHeight);
            // The HUD goes on a copy, so the next HUD change starts from the bare picture.
            frameCopy_ = port_.picture;
            DrawHud(frameCopy_.data(), frameWidth_, frameHeight_);
            if (!shaderOn_) view_.Upload(frameCopy_.data(), frameWidth_, frameHeight_);
        }
    }
    if (shaderOn_) {
        if (!frameCopy_.empty()) ShowShaded(frameCopy_.data(), frameWidth_, frameHeight_, true);
    } else {
        ShowRendered();
    }
}

// Sound is queued only at speed 100; at other speeds the samples are dropped. They are cleared in
// every case, or they would pile up from pass to pass.
void WindowLoop::QueueSound() {
    if (audio_.stream && Speed() == 100 && !audio_.samples.empty()) {
        const size_t bytes = audio_.samples.size() * sizeof(int16_t);
        const int queued = SDL_GetAudioStreamQueued(audio_.stream);
        // A negative count is an SDL error and is taken as an empty queue. QueueTake then decides
        // how many of the new bytes go in.
        const size_t take = QueueTake(queued > 0 ? static_cast<size_t>(queued) : 0, bytes, port_.options.unthrottled);
        if (take > 0) SDL_PutAudioStreamData(audio_.stream, audio_.samples.data(), static_cast<int>(take));
    }
    audio_.samples.clear();
}

// Returns 0 after a normal end and 1 when video or a window could not be had.
int WindowLoop::Run() {
    // Only the variable's presence counts, not its value.
    hidden_ = std::getenv("MORVANE_WINDOW_HIDDEN") != nullptr;
    log_ = std::getenv("MORVANE_WINDOW_LOG") != nullptr;
    steps_ = ParseSteps(std::getenv("MORVANE_WINDOW_KEYS"));
    shading_.keep = !steps_.empty();
    if (hidden_) SDL_SetHint("SDL_MAC_BACKGROUND_APP", "1");
    // Video and gamepads first; sound on its own, so that a machine without a
    // sound device still plays, silently.
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    g_bindings = recomp::LoadBindings(port_.options.settings, BindingTable());

    int scale = port_.options.scale;
    // A scale given in the options wins. Otherwise window_size picks from the table, clamped to
    // its five entries: 0 gives 3, so 960 by 720.
    if (scale < 1) scale = kWindowTimes[std::clamp(Feature("window_size"), 0, 4)];
    const int height = 240 * scale;
    const int width = 320 * scale;

    shaderChoice_ = Feature("display_shader");
    preset_ = port_.ShaderPreset();
    if (!MakeWindow(width, height, port_.options.fullscreen ? SDL_WINDOW_FULLSCREEN : 0)) {
        DropWindow();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
        return 1;
    }
    if (Gpu()) {
        Gpu()->scaling = Feature("display_scaling");
        Gpu()->shape = Feature("display_shape");
    }
    port_.menu.muted = port_.options.mute;

    const bool audioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!audioStarted) {
        std::fprintf(stderr, "Audio: %s\n", SDL_GetError());
    } else {
        const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44'100};
        audio_.stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
        if (!audio_.stream) {
            std::fprintf(stderr, "Audio: %s\n", SDL_GetError());
        } else {
            // SDL opens a device stream paused, so it has to be started.
            SDL_ResumeAudioStreamDevice(audio_.stream);
            // The data is set before the function, so the sink is never installed without its
            // buffer.
            port_.audioSinkData = &audio_;
            port_.audioSink = AudioSink;
        }
    }

    pacer_.Restart();
    start_ = SDL_GetTicksNS();
    int result = 0;
    while (true) {
        // A frame limit of 0 means no limit.
        if (port_.quit || (port_.options.frames != 0 && port_.frame >= port_.options.frames)) break;
        if (Gpu()) {
            Gpu()->scaling = Feature("display_scaling");
            Gpu()->shape = Feature("display_shape");
        }
        if (!ShaderChange()) {
            result = 1;  // the window could not be made again
            break;
        }
        ++pass_;
        if (PassHook()) PassHook()(pass_);
        RunSteps();
        if (log_) WriteLog();
        HandleEvents();
        // With a movie option set, the pad words are not written from live input. Key events still
        // work, since HandleEvents has already run.
        if (port_.options.movie.empty()) ReadPads();
        // Muting changes only the gain, so the stream keeps being fed and stays in step with the
        // game.
        if (audio_.stream && port_.menu.muted != mutedApplied_) {
            SDL_SetAudioStreamGain(audio_.stream, port_.menu.muted ? 0.0f : 1.0f);
            mutedApplied_ = port_.menu.muted;
        }
        // The game stands still while the menu is open. The short sleep limits the redraw rate,
        // and restarting the pacer keeps menu time out of the game's timing.
        if (IsOpen()) {
            PresentMenu();
            SDL_Delay(kMenuSleepMs);
            pacer_.Restart();
        } else {
            if (Gpu()) Gpu()->overlayShown = false;
            UpdateNote();
            // While paused the picture, the notes and the waiting go on; only the frame is left
            // out unless a step was asked for.
            if (!paused_ || step_) {
                port_.paused = paused_;
                port_.RunFrame();
            }
            QueueSound();
            PresentFrame();
            pacer_.Wait(Speed(), port_.options.unthrottled);
        }
        // A step asked for while the menu was open does not wait for it to close.
        step_ = false;
        // Tested at the end, so a quit request still lets its pass finish.
        if (!running_) break;
    }
    // The port outlives this loop, so its pointers into audio_ are cleared before anything is torn
    // down. Pads and window then go before the SDL subsystems they depend on.
    port_.audioSink = nullptr;
    port_.audioSinkData = nullptr;
    if (audio_.stream) SDL_DestroyAudioStream(audio_.stream);
    audio_.stream = nullptr;
    for (SDL_Gamepad* pad : gamepads_) SDL_CloseGamepad(pad);
    gamepads_.clear();
    DropWindow();
    if (audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    return result;
}

}  // namespace

// Replaces the earlier hook; an empty function removes it. The loop calls it at the start of each
// pass, before steps and events, with numbers from 1.
void SetWindowPassHook(std::function<void(uint64_t pass)> hook) {
    PassHook() = std::move(hook);
}

int RunWindowed(Port& port) {
    WindowLoop loop(port);
    return loop.Run();
}

}  // namespace port
