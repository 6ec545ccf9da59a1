// The window loop run here, on the demo disc in software, with a hook at the
// start of each pass: a virtual gamepad pressed pass by pass, key events
// through XTest to the window, and what the loop made of them.
#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/machine.h"
#include "port/frontend_sdl.h"
#include "port/port.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPadA = 0x0400, kPadStart = 0x0800;

class Harness : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("window-harness-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ::setenv("MORVANE_WINDOW_LOG", "1", 1);
        port.options.disc = DEMO_CUE;
        port.options.video = "software";
        port.options.backup = (folder / "backup.bin").string();
        ASSERT_TRUE(port.Init());
    }
    void TearDown() override {
        port::SetWindowPassHook({});
        port.Shutdown();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    uint16_t SpriteX() { return port.machine->BusRead16(0x060F0004); }
    SDL_Window* Window() {
        int count = 0;
        SDL_Window** windows = SDL_GetWindows(&count);
        SDL_Window* w = count > 0 ? windows[0] : nullptr;
        SDL_free(windows);
        return w;
    }

    fs::path folder;
    port::Port port;
};

TEST_F(Harness, VirtualGamepadMovesTheSpriteAndOpensTheMenu) {
    ::setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ::setenv("MORVANE_WINDOW_KEYS", "60:QUIT", 1);
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "harness pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << SDL_GetError();
    SDL_Joystick* stick = SDL_OpenJoystick(id);
    ASSERT_NE(stick, nullptr) << SDL_GetError();

    uint16_t xBefore = 0, xAfter = 0;
    bool menuSeen = false, menuBefore = false;
    port::SetWindowPassHook([&](uint64_t pass) {
        if (pass == 10) xBefore = SpriteX();
        SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, pass >= 10 && pass < 30);
        if (pass == 35) xAfter = SpriteX();
        if (pass == 39) menuBefore = port.menu.menu.open;
        SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_BACK, pass >= 40 && pass < 44);
        SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_START, pass >= 41 && pass < 44);
        if (pass == 50) menuSeen = port.menu.menu.open;
    });
    testing::internal::CaptureStderr();
    const int code = port::RunWindowed(port);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    // Twenty passes with Right held move the sprite one dot a frame (the pad
    // word reaches the game a frame late at most).
    EXPECT_GE(xAfter - xBefore, 18) << xBefore << " -> " << xAfter;
    EXPECT_LE(xAfter - xBefore, 21) << xBefore << " -> " << xAfter;
    EXPECT_FALSE(menuBefore);
    EXPECT_TRUE(menuSeen);
    EXPECT_NE(log.find(": menu speed 100 slot 1"), std::string::npos) << log;
    SDL_CloseJoystick(stick);
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

TEST_F(Harness, KeysThroughXTest) {
    ::setenv("MORVANE_WINDOW_KEYS", "80:QUIT", 1);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    auto key = [display](KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
        XFlush(display);
    };
    uint16_t padWithZ = 0, padWithoutZ = 0;
    uint16_t startSeen = 0;
    bool fullBefore = true, fullAfter = false;
    port::SetWindowPassHook([&](uint64_t pass) {
        SDL_Window* window = Window();
        if (pass == 2) {
            // No window manager: the keyboard goes where the pointer is.
            int x = 0, y = 0, w = 0, h = 0;
            SDL_GetWindowPosition(window, &x, &y);
            SDL_GetWindowSize(window, &w, &h);
            SDL_RaiseWindow(window);
            XTestFakeMotionEvent(display, -1, x + w / 2, y + h / 2, CurrentTime);
            XFlush(display);
        }
        if (pass == 20) key(XK_z, true);
        if (pass == 26) padWithZ = port.pads[0].load();
        if (pass == 27) key(XK_z, false);
        if (pass == 32) padWithoutZ = port.pads[0].load();
        if (pass == 35) fullBefore = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
        if (pass == 40) key(XK_Alt_L, true);
        if (pass == 42) key(XK_Return, true);
        if (pass >= 40 && pass < 52) startSeen |= port.pads[0].load() & kPadStart;
        if (pass == 46) key(XK_Return, false);
        if (pass == 48) key(XK_Alt_L, false);
        if (pass == 70) fullAfter = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    });
    EXPECT_EQ(port::RunWindowed(port), 0);
    XCloseDisplay(display);
    EXPECT_EQ(padWithZ & kPadA, kPadA);
    EXPECT_EQ(padWithoutZ & kPadA, 0);
    EXPECT_FALSE(fullBefore);
    EXPECT_TRUE(fullAfter);
    EXPECT_EQ(startSeen, 0);  // Alt+Enter does not press Start
}

TEST_F(Harness, WindowSizeFromScaleAndChoice) {
    struct Case {
        int scale;
        int w, h;
    } cases[] = {{2, 640, 480}, {1, 320, 240}, {0, 960, 720}};  // 0: the window_size choice, 3x by default
    for (const Case& c : cases) {
        ::setenv("MORVANE_WINDOW_KEYS", "3:QUIT", 1);
        port.options.scale = c.scale;
        int w = 0, h = 0;
        port::SetWindowPassHook([&](uint64_t pass) {
            if (pass == 2) SDL_GetWindowSize(Window(), &w, &h);
        });
        EXPECT_EQ(port::RunWindowed(port), 0);
        EXPECT_EQ(w, c.w) << c.scale;
        EXPECT_EQ(h, c.h) << c.scale;
    }
}

}  // namespace
