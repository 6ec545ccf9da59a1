// corvessa1-launcher: start-up, the frame loop, the press script and
// screenshot mode.
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app.h"
#include "launcher/folders.h"
#include "launcher/options.h"
#include "launcher/presser.h"
#include "launcher/touch_scroll.h"
#include "launcher/ui.h"
#include "launcher/wake.h"
#include "port/png.h"

namespace {

constexpr const char* kTitle = "Ostrelle";

// The message is whatever SDL_GetError holds, so call this straight after the failing SDL call,
// before another one replaces the text. The 1 it returns is meant as the exit code of main.
int fail_box() {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, SDL_GetError(), nullptr);
    SDL_Quit();
    return 1;
}

// The frame just drawn into a PNG file; false when it was read but not written.
bool shoot(SDL_Renderer* renderer, const std::string& path) {
    // SDL leaves the back buffer undefined once it is presented, so the pixels have to be read
    // after drawing and before SDL_RenderPresent, as the frame loop does.
    SDL_Surface* read = SDL_RenderReadPixels(renderer, nullptr);
    if (!read) return true;  // nothing to save: the run goes on as if it had
    // The renderer may hand back another pixel format; converting gives four bytes per pixel in
    // one fixed order, which the copy below and WritePng count on.
    SDL_Surface* rgba = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(read);
    if (!rgba) return true;
    std::vector<uint32_t> pixels(size_t(rgba->w) * size_t(rgba->h));
    // Rows are copied one at a time because the surface's pitch may be larger than width times
    // four, while the vector has no padding between rows.
    for (int y = 0; y < rgba->h; ++y) {
        SDL_memcpy(pixels.data() + size_t(y) * size_t(rgba->w), static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch,
                   size_t(rgba->w) * 4);
    }
    const bool ok = WritePng(path.c_str(), pixels.data(), uint32_t(rgba->w), uint32_t(rgba->h));
    SDL_DestroySurface(rgba);
    if (!ok) std::fprintf(stderr, "%s: cannot write the screenshot %s\n", kTitle, path.c_str());
    return ok;
}

// Keys, mouse and text are pushed onto SDL's queue, so they run through the same handler as real
// input on the next pass of the loop. A page choice takes effect in the current frame, and pad
// buttons go through the virtual joystick.
void carry_out(const launcher::Press& p, SDL_Window* window, SDL_Joystick* pad, App& app) {
    SDL_Event e{};
    const SDL_WindowID id = SDL_GetWindowID(window);
    switch (p.kind) {
        case launcher::Press::Key:
            e.type = p.down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            e.key.windowID = id;
            e.key.scancode = SDL_Scancode(p.code);
            e.key.key = SDL_GetKeyFromScancode(SDL_Scancode(p.code), SDL_KMOD_NONE, false);
            e.key.mod = p.ctrl ? SDL_KMOD_LCTRL : SDL_KMOD_NONE;
            e.key.down = p.down;
            SDL_PushEvent(&e);
            break;
        case launcher::Press::Pad:
            // The pad is null when the virtual joystick could not be attached or opened; its
            // presses are then dropped and the script goes on.
            if (pad) SDL_SetJoystickVirtualButton(pad, p.code, p.down);
            break;
        // A page past the end becomes the last one: with 5 pages, 9 selects index 4.
        case launcher::Press::Page: app.page_index = std::min(p.code, app.page_count() - 1); break;
        case launcher::Press::MouseDown:
        case launcher::Press::MouseUp:
            e.type = p.kind == launcher::Press::MouseDown ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
            e.button.windowID = id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.down = p.kind == launcher::Press::MouseDown;
            e.button.clicks = 1;
            e.button.x = p.x;
            e.button.y = p.y;
            SDL_PushEvent(&e);
            break;
        case launcher::Press::MouseMove:
            e.type = SDL_EVENT_MOUSE_MOTION;
            e.motion.windowID = id;
            e.motion.x = p.x;
            e.motion.y = p.y;
            SDL_PushEvent(&e);
            break;
        case launcher::Press::Text:
            e.type = SDL_EVENT_TEXT_INPUT;
            e.text.windowID = id;
            // The event holds only a pointer, so the characters must stay alive after this
            // function returns, until the queue is read on a later pass.
            e.text.text = launcher::Presser::type(p.text);
            SDL_PushEvent(&e);
            break;
    }
}

void apply_theme() {
    // A system theme that SDL reports as unknown counts as dark, since only an explicit light
    // theme turns dark off.
    ui::set_dark(SDL_GetSystemTheme() != SDL_SYSTEM_THEME_LIGHT);
}

}  // namespace

// Compares the width in unscaled units: 1500 pixels at scale 2 are 750, which is narrow, while the
// same window at scale 1 is not.
bool narrow() {
    return ImGui::GetMainViewport()->Size.x / ui::scale() < 760.0f;
}

int main(int argc, char** argv) {
    const launcher::Options options = launcher::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    const bool shots = !options.screenshot.empty();
    SDL_SetAppMetadata(kTitle, "0.1", "org.corvessa1.launcher");
    if (!prepare_folders(!shots)) {
        SDL_Quit();
        return 1;
    }
    // Direct play needs neither window nor ImGui, so it branches off before they are set up and
    // its result becomes the exit code.
    if (options.play) {
        const int code = play_directly(options.game_id, options.rest);
        SDL_Quit();
        return code;
    }
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) return fail_box();
    launcher::enable_wake(true);

    const SDL_DisplayID display = SDL_GetPrimaryDisplay();
    float s = SDL_GetDisplayContentScale(display);
    // SDL returns 0 when the scale can't be read. Written this way, the test catches NaN as well.
    if (!(s > 0)) s = 1;
    int w = int(float(options.width) * s), h = int(float(options.height) * s);
    int min_w = int(600 * s), min_h = int(400 * s);
    SDL_Rect usable;
    // The minimum is cut down together with the wanted size, so it can't exceed the screen: at
    // scale 2 the minimum height of 800 becomes 700 when only 700 is usable.
    if (SDL_GetDisplayUsableBounds(display, &usable)) {
        w = std::min(w, usable.w);
        min_w = std::min(min_w, usable.w);
        h = std::min(h, usable.h);
        min_h = std::min(min_h, usable.h);
    }
    // Created hidden so that size, position, fonts and style are in place before it appears. In
    // screenshot mode it is never shown.
    SDL_Window* window =
        SDL_CreateWindow(kTitle, w, h, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!window) return fail_box();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, nullptr);
    if (!renderer) return fail_box();
    SDL_SetWindowMinimumSize(window, min_w, min_h);
    SDL_SetRenderVSync(renderer, 1);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigNavEscapeClearFocusWindow = false;
    ImGuiContext& context = *ImGui::GetCurrentContext();
    // Empty key chords switch off ImGui's own Ctrl+Tab window switcher. These settings live in the
    // internal context, hence imgui_internal.h.
    context.ConfigNavWindowingKeyNext = 0;
    context.ConfigNavWindowingKeyPrev = 0;
    context.ConfigNavWindowingWithGamepad = false;
    ui::load_fonts();
    ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer3_Init(renderer);
    apply_theme();
    ui::apply_style(SDL_GetWindowDisplayScale(window));

    std::unique_ptr<App> app = make_app(window);
    if (!options.page.empty()) app->set_page(options.page);
    if (!shots) {
        SDL_ShowWindow(window);
        app->set_interactive();
    }

    launcher::Presser presser(options.press);
    SDL_Joystick* pad = nullptr;
    if (presser.wants_gamepad()) {
        // SDL drops joystick events while no window has focus, and the hidden window of screenshot
        // mode has none; the hint has to come before the pad is used.
        SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.vendor_id = 1;
        desc.product_id = 1;
        desc.naxes = 6;
        desc.nbuttons = 26;
        desc.name = "Test gamepad";
        if (SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc)) pad = SDL_OpenJoystick(id);
    }

    launcher::TouchScroll touch;
    int exit_code = 0;
    uint32_t shot = 0;
    int shot_frames = 0;  // drawn frames since the page was chosen or the script ended
    Uint64 last = SDL_GetTicksNS();
    bool running = true;
    while (running) {
        // Android's back key is turned into Escape first, so all the takers below see the same
        // key. Touch scrolling gets the event first, then the app, then ImGui, and the first to
        // accept it ends the chain; quitting and theme changes are checked whoever took it.
        auto handle = [&](SDL_Event& e) {
            if ((e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) &&
                e.key.scancode == SDL_SCANCODE_AC_BACK) {
                e.key.scancode = SDL_SCANCODE_ESCAPE;
                e.key.key = SDLK_ESCAPE;
            }
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window, &ww, &wh);
            if (!touch.handle(e, *app, float(ww), float(wh)) && !app->consume(e)) ImGui_ImplSDL3_ProcessEvent(&e);
            if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) running = false;
            if (e.type == SDL_EVENT_SYSTEM_THEME_CHANGED) {
                apply_theme();
                ui::apply_style(ui::scale());
            }
            ui::request_frames(3);
        };
        SDL_Event e;
        // With nothing moving, the loop sleeps until an event or for 250 ms, about four frames a
        // second when idle. Screenshot mode never waits here.
        if (!shots && !ui::animating() && !app->busy() && SDL_WaitEventTimeout(&e, 250)) handle(e);
        while (SDL_PollEvent(&e)) handle(e);

        // No frame is drawn while minimized, so the press script and the screenshot count stand
        // still; the delay keeps the loop from spinning.
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
            SDL_Delay(50);
            continue;
        }
        if (app->navigation_paused()) {
            io.ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
        } else {
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
        }
        const Uint64 now = SDL_GetTicksNS();
        // Screenshot mode steps time by a fixed frame: a slow or loaded machine
        // then neither repeats a held key nor moves animations further.
        const float step = shots ? 1.0f / 60 : float(double(now - last) / 1e9);
        ui::begin_frame(step);
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        // The SDL backend's NewFrame writes its own measured DeltaTime, so the fixed step must be
        // set after it and before ImGui::NewFrame uses it.
        if (shots) io.DeltaTime = step;
        ImGui::NewFrame();
        touch.fling(*app);

        // Read before step() runs, so the frame that sends the script's last press still counts as
        // scripted and the screenshot count starts later.
        const bool scripted = presser.playing();
        if (shots && !options.has_press && shot_frames == 0 && options.page.empty()) app->page_index = int(shot);
        for (const launcher::Press& p : presser.step(app->ready_for_keys())) carry_out(p, window, pad, *app);

        app->frame();
        ImGui::Render();
        // ImGui lays out in window units; this scale maps them to the real pixels of a
        // high-density display.
        SDL_SetRenderScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
        const uint32_t bg = ui::background();
        SDL_SetRenderDrawColor(renderer, Uint8(bg >> 16), Uint8(bg >> 8), Uint8(bg), 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);

        // The count reaches 45 before a picture can be taken, 0.75 seconds of stepped time for
        // animations to settle. While the app is busy it keeps counting and the picture waits.
        if (shots && !scripted && ++shot_frames > 44 && !app->busy()) {
            // A scripted run saves one picture, as in "base.png"; otherwise the pictures are
            // numbered from "base-0.png" until the page count is reached.
            if (options.has_press) {
                if (!shoot(renderer, options.screenshot + ".png")) exit_code = 1;
                running = false;
            } else {
                if (!shoot(renderer, options.screenshot + "-" + std::to_string(shot) + ".png")) {
                    exit_code = 1;
                    running = false;
                }
                ++shot;
                shot_frames = 0;
                if (shot >= uint32_t(app->page_count())) running = false;
            }
        }
        SDL_RenderPresent(renderer);
        last = now;
    }

    if (pad) SDL_CloseJoystick(pad);
    // The backends are shut down first because they still use the ImGui context and the renderer
    // destroyed after them.
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    launcher::enable_wake(false);
    SDL_Quit();
    app.reset();
    return exit_code;
}
