// The window loop run here, on the demo disc in software, with a hook at the
// start of each pass: a virtual gamepad pressed pass by pass, key events
// through XTest to the window, and what the loop made of them.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/game.h"
#include "machine/machine.h"
#include "port/frontend_sdl.h"
#include "port/port.h"
#include "x_keys.h"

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
    ::setenv("MORVANE_WINDOW_KEYS", "180:QUIT", 1);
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
        // The demo draws its sprite from about frame 110 on.
        if (pass == 130) xBefore = SpriteX();
        SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_DPAD_RIGHT, pass >= 130 && pass < 150);
        if (pass == 155) xAfter = SpriteX();
        if (pass == 159) menuBefore = port.menu.menu.open;
        SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_BACK, pass >= 160 && pass < 164);
        SDL_SetJoystickVirtualButton(stick, SDL_GAMEPAD_BUTTON_START, pass >= 161 && pass < 164);
        if (pass == 170) menuSeen = port.menu.menu.open;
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
    port.options.scale = 1;  // a window smaller than the screen, away from its corner
    morvane::test::XKeys keys;
    ASSERT_TRUE(keys.ok());
    using K = morvane::test::XKeys;
    uint16_t padWithZ = 0, padWithoutZ = 0;
    uint16_t startSeen = 0;
    int xBefore = -1, yBefore = -1, xAfter = -1, yAfter = -1;
    port::SetWindowPassHook([&](uint64_t pass) {
        SDL_Window* window = Window();
        if (pass == 2) {
            // No window manager: the keyboard goes where the pointer is.
            int x = 0, y = 0, w = 0, h = 0;
            SDL_GetWindowPosition(window, &x, &y);
            SDL_GetWindowSize(window, &w, &h);
            SDL_RaiseWindow(window);
            keys.MovePointer(x + w / 2, y + h / 2);
        }
        if (pass == 20) keys.Key(K::kZ, true);
        if (pass == 26) padWithZ = port.pads[0].load();
        if (pass == 27) keys.Key(K::kZ, false);
        if (pass == 32) padWithoutZ = port.pads[0].load();
        const auto xid = static_cast<unsigned long>(
            SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
        if (pass == 35) keys.Origin(xid, xBefore, yBefore);
        if (pass == 40) keys.Key(K::kLeftAlt, true);
        if (pass == 42) keys.Key(K::kReturn, true);
        if (pass >= 40 && pass < 52) startSeen |= port.pads[0].load() & kPadStart;
        if (pass == 46) keys.Key(K::kReturn, false);
        if (pass == 48) keys.Key(K::kLeftAlt, false);
        if (pass == 70) keys.Origin(xid, xAfter, yAfter);
    });
    EXPECT_EQ(port::RunWindowed(port), 0);
    EXPECT_EQ(padWithZ & kPadA, kPadA);
    EXPECT_EQ(padWithoutZ & kPadA, 0);
    // Without a window manager the full-screen request stays pending, but SDL
    // moves the window onto the display's origin for it.
    EXPECT_GT(xBefore + yBefore, 0);
    EXPECT_EQ(xAfter, 0);
    EXPECT_EQ(yAfter, 0);
    EXPECT_EQ(startSeen, 0);  // Alt+Enter does not press Start
}

// The window's size for a --scale (0: the window_size choice, 3x by
// default); one run per process, as the program makes it.
struct SizeCase {
    int scale;
    int w, h;
};

class WindowSize : public Harness, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WindowSize, FromScaleAndChoice) {
    const SizeCase c = GetParam();
    ::setenv("MORVANE_WINDOW_KEYS", "3:QUIT", 1);
    port.options.scale = c.scale;
    int w = 0, h = 0;
    port::SetWindowPassHook([&](uint64_t pass) {
        if (pass == 2) SDL_GetWindowSize(Window(), &w, &h);
    });
    EXPECT_EQ(port::RunWindowed(port), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowSize,
                         ::testing::Values(SizeCase{2, 640, 480}, SizeCase{1, 320, 240}, SizeCase{0, 960, 720}));

// A window that cannot be made again after a display_shader change ends the
// loop with 1: the run did not end as asked.
TEST_F(Harness, FailedWindowRemakeEndsWithOne) {
    ::setenv("MORVANE_WINDOW_KEYS", "30:QUIT", 1);
    ::setenv("MORVANE_SHADERS", folder.c_str(), 1);
    uint64_t last = 0;
    port::SetWindowPassHook([&](uint64_t pass) {
        last = pass;
        if (pass == 5) {
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "nosuchdriver");
            morvane::SetFeatureValue("display_shader", 1);
        }
    });
    testing::internal::CaptureStderr();
    const int code = port::RunWindowed(port);
    const std::string err = testing::internal::GetCapturedStderr();
    SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(last, 5u);
    EXPECT_NE(err.find("SDL window: "), std::string::npos) << err;
}

}  // namespace
