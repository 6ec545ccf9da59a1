// The launcher's pages in a harness: an App with a Dear ImGui context and no
// renderer, keys given through Dear ImGui's input queue, and checks on the
// files the pages write.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "launcher/app.h"
#include "launcher/probe_record.h"
#include "launcher/touch_scroll.h"
#include "launcher/ui.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

// Runs the App inside the test process, so tests can read and set its fields between frames. SetUp
// prepares SDL, Dear ImGui and the folders, make() builds the App, and frame() stands in for the
// launcher's loop. Input goes into Dear ImGui's queue and takes effect in the next frame; results
// of a game, a search or a dialog are likewise picked up by a frame, so a test has to run one
// before it looks.
class Pages : public ::testing::Test {
  protected:
    void SetUp() override {
        // The probe is steered by these variables, and tests here set some of them without
        // unsetting them, so each test starts by clearing them.
        for (const char* name : {"CHILDPROBE_OUT", "CHILDPROBE_ERR", "CHILDPROBE_SLEEP_MS", "CHILDPROBE_SIGNAL",
                                 "CHILDPROBE_EXIT", "CHILDPROBE_FEATURES", "RECOMP_UPDATE_RELEASES"}) {
            unsetenv(name);
        }
        // The dummy driver lets SDL's video part start on a machine without a display. It has to
        // be chosen before SDL_Init.
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("CHILDPROBE_RECORD", (dir / "record").c_str(), 1);
        setenv("CORVESSA1_HOME", (dir / "home").c_str(), 1);
        setenv("HOME", (dir / "fakehome").c_str(), 1);  // before SDL reads it
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD));
        fs::create_directories(dir / "base");
        fs::create_directories(dir / "home");
        // The App is given this base folder, so starting the game runs the probe under the game's
        // name.
        fs::create_symlink(CHILDPROBE, dir / "base" / "corvessa1");
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Keeps Dear ImGui from reading and writing its own imgui.ini in the working folder, which
        // would carry window state from one test to the next.
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
        // Dear ImGui ignores gamepad navigation unless the backend reports a gamepad. The texture
        // flag says that the renderer creates textures on request, so a frame can begin although
        // no font texture was ever uploaded.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_HasGamepad;
        // Tests aim the mouse at fixed positions in a window of this size, such as x = 300 inside
        // the page and x = 100 in the sidebar. Another size or scale would move the targets.
        io.DisplaySize = ImVec2(980, 660);
        ui::load_fonts();
        ui::set_dark(true);
        ui::apply_style(1.0f);
    }
    // Reverse order of SetUp: the App goes while the Dear ImGui context and SDL it was built on
    // still exist.
    void TearDown() override {
        app.reset();
        ImGui::DestroyContext();
        SDL_Quit();
    }
    // The null stands for the missing renderer. A second call builds the new App before the old
    // one is destroyed, and references to the old one then dangle; a test that needs the old one
    // gone first calls app.reset(). Tests that want a settings file present from the start write
    // it before this call.
    App& make() {
        app = std::make_unique<App>(nullptr, dir / "base");
        return *app;
    }
    // A fixed step of 1/60 second keeps anything that depends on time independent of the machine's
    // speed. Render() closes the frame, but nothing draws its result.
    void frame() {
        ui::begin_frame(1.0f / 60);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        app->frame();
        ImGui::Render();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // One press and release of a key over two frames.
    void tap(ImGuiKey key) {
        // Press and release are put in separate frames, so the page sees the key held for one of
        // them. A focus move may land a frame later still, which is why some callers add another
        // frame() before they check.
        ImGui::GetIO().AddKeyEvent(key, true);
        frame();
        ImGui::GetIO().AddKeyEvent(key, false);
        frame();
    }
    // One frame whose texts (those drawn as text items) are logged and returned.
    std::string texts() {
        ui::begin_frame(1.0f / 60);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        // Logging must start after NewFrame() and catches what is drawn until LogFinish(). This is
        // a full frame, so queued input and finished work are taken in here as well.
        ImGui::LogToBuffer();
        app->frame();
        // Copied before LogFinish(), which empties the buffer.
        std::string out = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::Render();
        return out;
    }
    // Sweeps the mouse down the column at x until it hovers the page's item
    // `label`; false when it never does.
    bool find_item(const char* label, float x, ImVec2& at) {
        ImGuiWindow* w = page_window();
        if (!w) return false;
        // The id is computed from the page window alone, so this finds items drawn directly in it,
        // not those under a pushed id or in a nested child window.
        const ImGuiID id = w->GetID(label);
        // Steps of 4 pixels hit any item at least that high. Each step needs a frame of its own,
        // because hovering is worked out while the items are drawn. On success the mouse stays on
        // the item, ready for click().
        for (float y = 2; y < ImGui::GetIO().DisplaySize.y; y += 4) {
            ImGui::GetIO().AddMousePosEvent(x, y);
            frame();
            if (GImGui->HoveredId == id) {
                at = ImVec2(x, y);
                return true;
            }
        }
        return false;
    }
    // Clicks wherever the mouse was last put. The additional frame after the release gives a popup
    // or a changed page time to appear.
    void click() {
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        frame();
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        frames(2);
    }
    // Called between frames, when no popup is being drawn, so id 0 with this flag asks whether any
    // popup is open at the lowest level.
    static bool popup_open() { return ImGui::IsPopupOpen(ImGuiID(0), ImGuiPopupFlags_AnyPopupId); }
    // The page's child window: its left edge is the sidebar's width.
    ImGuiWindow* page_window() {
        for (ImGuiWindow* w : GImGui->Windows) {
            // Popups opened from the root window have it as their parent too, so they are skipped.
            // Windows exist only once they have been drawn: before the first frame the result is
            // null.
            if (w->ParentWindow && std::string(w->ParentWindow->Name) == "##root" &&
                !(w->Flags & ImGuiWindowFlags_Popup)) {
                return w;
            }
        }
        return nullptr;
    }
    TempDir dir;
    std::unique_ptr<App> app;
};

TEST(FileUrl, EscapesEveryOtherByte) {
    // Escaping works on bytes, not characters: the two bytes C3 BC become "%C3%BC", and a lone FF,
    // which is not valid UTF-8, becomes "%FF". Slash, colon and "-_.~" stay as they are. A path
    // without a leading slash still gets three slashes in front, as "D:/" and the empty path show.
    const struct {
        std::string path, url;
    } rows[] = {
        {"D:\\Saves 100%", "file:///D:%5CSaves%20100%25"},  // a backslash is a name byte here
        {"D:/Saves 100%", "file:///D:/Saves%20100%25"},    {"/home/a b/\xC3\xBC", "file:///home/a%20b/%C3%BC"},
        {"/x/\xFF#-_.~", "file:///x/%FF%23-_.~"},          {"", "file:///"},
    };
    for (const auto& r : rows) EXPECT_EQ(file_url(r.path), r.url) << r.path;
}

TEST(UpdateLines, EveryState) {
    using S = launcher::Updater;
    // The status carries version 0.2.0 and a message in each row. The idle state replaces the
    // message with its own text, and the checking, up-to-date and failed states show this build's
    // 0.1.0 instead of 0.2.0. Running games add a sentence only when an update is available:
    // not_updatable and working run with true here and keep the bare message.
    const struct {
        S::State state;
        bool running;
        const char* first;
        const char* second;
    } rows[] = {
        {S::idle, false, "Version 0.1.0", "Not checked yet."},
        {S::checking, false, "Version 0.1.0", "message"},
        {S::up_to_date, true, "Version 0.1.0", "message"},
        {S::available, false, "Version 0.2.0 is out", "message"},
        {S::available, true, "Version 0.2.0 is out", "message Quit the games that are running first."},
        {S::not_updatable, true, "Version 0.2.0 is out", "message"},
        {S::working, true, "Version 0.2.0 is out", "message"},
        {S::restarting, false, "Version 0.2.0, installed", "message"},
        {S::failed, true, "Version 0.1.0", "message"},
    };
    for (const auto& r : rows) {
        S::Status status;
        status.state = r.state;
        status.version = "0.2.0";
        status.message = "message";
        const UpdateLines lines = update_lines(status, r.running);
        EXPECT_EQ(lines.first, r.first) << r.state << " " << r.running;
        EXPECT_EQ(lines.second, r.second) << r.state << " " << r.running;
    }
}

// The update card stands under Play while there is news and at the page's
// end otherwise; the release list here is a file named in the environment.
TEST_F(Pages, TheUpdateCardMovesWithTheNews) {
    // Gives the base folder a launcher file, the one the manifest's "file" line names.
    WriteFile(dir / "base" / "corvessa1-launcher", "launcher");
    const std::string sha = "2b0d5b3ba1e1bbd0ba8bc4e3a4d5ba8d0e48b4ed0ac63cc4e0f0ce6a1b8f2ee5";
    WriteFile(dir / "m.txt", "recomp-update 2\nversion 0.2.0\narchive " + std::string(64, 'a') +
                                 " 1500 c.tar\ntop corvessa1\nfile " + sha + " 8 x corvessa1-launcher\n");
    const struct {
        const char* list;
        const char* first;  // the card's heading, then its first line
        const char* line;
        bool top;  // above the game-file card
    } rows[] = {
        {"[]", "UPDATES", "Version 0.1.0", false},
        {"[{\"tag_name\":\"v0.2.0\",\"draft\":false,\"prerelease\":false,\"html_url\":\"https://h/r\","
         "\"assets\":[{\"name\":\"update-linux-x64.txt\",\"browser_download_url\":\"file://@M@\"}]}]",
         "NEW VERSION", "Version 0.2.0 is out", true},
    };
    for (const auto& r : rows) {
        std::string list = r.list;
        // The manifest's path is known only at run time, so the list carries the three characters
        // @M@ in its place. The first list has no such mark and stays as it is.
        if (const auto at = list.find("@M@"); at != std::string::npos) list.replace(at, 3, (dir / "m.txt").string());
        WriteFile(dir / "r.json", list);
        // Set before make(): the check for updates begins with the App, and nothing else here
        // starts one.
        setenv("RECOMP_UPDATE_RELEASES", ("file://" + (dir / "r.json").string()).c_str(), 1);
        App& a = make();
        // The check runs in the background. Only when it is over is the card's place settled, and
        // the frames after it let the page take up the result.
        ASSERT_TRUE(launcher_test::WaitUntil([&] { return !a.updater.busy(); }));
        frames(2);
        const std::string shown = texts();
        const std::size_t heading = shown.find(r.first), disc = shown.find("GAME DISC");
        ASSERT_NE(heading, std::string::npos) << shown;
        ASSERT_NE(disc, std::string::npos) << shown;
        // Texts are logged in drawing order, so the earlier heading belongs to the card that
        // stands higher on the page.
        EXPECT_EQ(heading < disc, r.top) << shown;
        EXPECT_NE(shown.find(r.line, heading), std::string::npos) << shown;
        EXPECT_NE(shown.find(a.updater.status().message, heading), std::string::npos) << shown;
        // The switch for checking at start is drawn only while the card stands at the page's end.
        EXPECT_EQ(shown.find("Check when the launcher opens") != std::string::npos, !r.top) << shown;
        // Ends this row's App before the next row rewrites the release list.
        app.reset();
    }
    unsetenv("RECOMP_UPDATE_RELEASES");
}

TEST(Storable, LineBreaksAndEdgeBlanks) {
    // A value takes up one line of the ini file. "/a\nx=1" would read back as a shorter path
    // followed by a setting x, so line breaks are refused. Blanks are fine inside a path but not
    // at its ends, and the empty text is allowed.
    const struct {
        std::string value;
        bool ok;
    } rows[] = {{"/a/b.cue", true}, {"/a b/c d.cue", true}, {"", true},     {"/a\nx=1", false},
                {"/a\rb", false},   {" /a", false},         {"/a ", false}, {"/a\t", false}};
    for (const auto& r : rows) EXPECT_EQ(storable(r.value), r.ok) << r.value;
}

TEST_F(Pages, ANameThatCannotBeStoredIsRefusedAndTheOldChoiceStays) {
    App& a = make();
    WriteFile(dir / "home" / "good.iso", "x");
    // Sets a choice that the refused names below must not disturb.
    a.use_game_file(0, (dir / "home" / "good.iso").string());
    const std::string before = ReadFile(dir / "home" / "launcher.ini");
    // The first name would open a section of its own in launcher.ini if it were written. The whole
    // file is compared with its earlier text, so a stray line anywhere in it fails the test.
    for (const std::string bad : {"/tmp/a\n[launcher]\nx=1.cue", "/tmp/b.cue ", " /tmp/c.cue", "/tmp/d\r.cue"}) {
        a.use_game_file(0, bad);
        EXPECT_EQ(a.slots[0]->name_error, "This file's name can't be stored: rename it.");
        EXPECT_EQ(a.slots[0]->game_file, (dir / "home" / "good.iso").string());
        EXPECT_EQ(ReadFile(dir / "home" / "launcher.ini"), before);
    }
    // Choosing a storable file again clears the error.
    a.use_game_file(0, (dir / "home" / "good.iso").string());
    EXPECT_EQ(a.slots[0]->name_error, "");
}

TEST_F(Pages, DisplaySwitchesPullTheirRequirementAlong) {
    App& a = make();
    const auto& toggles = a.description->toggles;
    const launcher::Toggle* wide = nullptr;
    const launcher::Toggle* high = nullptr;
    for (const auto& t : toggles) {
        // The pair is looked up by its link and not by name, so the test keeps working when the
        // description's switches are renamed.
        if (t.requires_key) wide = &t;
    }
    ASSERT_NE(wide, nullptr);
    for (const auto& t : toggles) {
        if (std::string(t.key) == wide->requires_key) high = &t;
    }
    ASSERT_NE(high, nullptr);
    const App::Slot& s = *a.slots[0];
    a.set_toggle(s, *high, false);
    EXPECT_FALSE(a.toggle_on(s, *high));
    // Written past set_toggle() to reach a state it does not produce itself: the dependent switch
    // stored as on while its requirement is off, as a file edited by hand could hold.
    a.launcher_ini.set(s.video_section, wide->key, "1");
    EXPECT_FALSE(a.toggle_on(s, *wide));  // off while its requirement is off
    // Turning the dependent switch on turns its requirement on as well; further down, turning the
    // requirement off takes the dependent one with it. The file then holds 0 for both, not just a
    // hidden state.
    a.set_toggle(s, *wide, true);
    EXPECT_TRUE(a.toggle_on(s, *high));
    EXPECT_TRUE(a.toggle_on(s, *wide));
    a.set_toggle(s, *high, false);
    EXPECT_FALSE(a.toggle_on(s, *wide));
    const std::string ini = ReadFile(dir / "home" / "launcher.ini");
    EXPECT_NE(ini.find(std::string(wide->key) + "=0"), std::string::npos) << ini;
    EXPECT_NE(ini.find(std::string(high->key) + "=0"), std::string::npos) << ini;
}

TEST_F(Pages, ShouldersStopAtTheEndsAndBothTogetherDoNothing) {
    App& a = make();
    frame();
    // The page index runs from 0 to 2 and does not wrap: L1 on page 0 stays there, and the third
    // R1 stays on page 2.
    tap(ImGuiKey_GamepadL1);
    EXPECT_EQ(a.page_index, 0);
    tap(ImGuiKey_GamepadR1);
    EXPECT_EQ(a.page_index, 1);
    tap(ImGuiKey_GamepadR1);
    tap(ImGuiKey_GamepadR1);
    EXPECT_EQ(a.page_index, 2);
    // Both presses arrive in the same frame. L1 alone would lead from page 2 to page 1, so staying
    // on 2 shows that the pair cancels out.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadL1, true);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadR1, true);
    frame();
    EXPECT_EQ(a.page_index, 2);
}

TEST_F(Pages, SidebarWidthFollowsTheWindowAndTheScale) {
    const struct {
        // Width divided by scale decides the layout, and the scale then multiplies it. 1960 at
        // scale 2 counts as 980, so the sidebar is 2 * 220 = 440 and the padding 2 * 44 = 88; 1400
        // at scale 2 counts as 700 and gives 2 * 180 = 360 and 2 * 24 = 48.
        float width, scale, sidebar, pad;
    } rows[] = {{980, 1, 220, 44}, {700, 1, 180, 24}, {1960, 2, 440, 88}, {1400, 2, 360, 48}};
    make();
    for (const auto& r : rows) {
        ImGui::GetIO().DisplaySize = ImVec2(r.width, 700);
        ui::apply_style(r.scale);
        // Gives the page's window a second frame to settle at the new size and padding.
        frames(2);
        ImGuiWindow* w = page_window();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Pos.x, r.sidebar) << r.width << " " << r.scale;
        EXPECT_EQ(w->WindowPadding.x, r.pad) << r.width << " " << r.scale;
    }
}

TEST_F(Pages, RightEntersThePageLeftAndEscapeReturn) {
    WriteFile(dir / "home" / "settings.ini", "");
    App& a = make();
    frame();
    tap(ImGuiKey_DownArrow);  // the sidebar's first row takes the focus and selects Features
    EXPECT_TRUE(a.in_sidebar);
    // Entering the page moves the focus, which is complete only after the additional frame below.
    tap(ImGuiKey_RightArrow);
    frame();
    EXPECT_FALSE(a.in_sidebar);
    // Remembered because leaving with Escape has to return to the sidebar without changing the
    // page.
    const int page = a.page_index;
    tap(ImGuiKey_Escape);
    frame();
    EXPECT_TRUE(a.in_sidebar);
    EXPECT_EQ(a.page_index, page);
    tap(ImGuiKey_RightArrow);
    frame();
    EXPECT_FALSE(a.in_sidebar);
    tap(ImGuiKey_LeftArrow);  // nothing further left: back to the sidebar
    frames(2);
    EXPECT_TRUE(a.in_sidebar);
}

TEST_F(Pages, AGameThatWritesFeaturesIsReadAgainBeforeThePageDraws) {
    App& a = make();
    a.page_index = 1;
    frame();
    // The probe inherits the environment at its start, so this second record file has to be named
    // before play().
    setenv("CHILDPROBE_RECORD", (dir / "record2").c_str(), 1);
    a.play(0, {});
    // The probe exits at once; its settings change is simulated by a write.
    ASSERT_TRUE(launcher_test::WaitUntil([&] { return !a.slots[0]->process.running(); }));
    // No frame may run between the game's end and this write: the next frame is the one that has
    // to notice the end and read the settings again, and it must find the new text.
    WriteFile(dir / "home" / "settings.ini", "[features]\npreset=custom\ninfinite_lives=1\n");
    frame();
    EXPECT_EQ(a.slots[0]->settings.get("features", "infinite_lives"), "1");
    // Index 1 is infinite_lives. Its value is checked as well as the raw text, so the features on
    // the page follow the file too.
    EXPECT_EQ(recomp::FeatureValues(a.slots[0]->settings, a.slots[0]->features)[1], 1);
}

TEST_F(Pages, AFeatureChangeKeepsWhatTheGameWroteMeanwhile) {
    App& a = make();
    // The App has loaded its settings by now, before the file below exists. Index 1, used further
    // down, needs the second feature.
    ASSERT_EQ(a.slots[0]->features.size(), 2u);
    // The game's own menu writes while the launcher holds an older copy.
    WriteFile(dir / "home" / "settings.ini", "[features]\npreset=enhanced\n[menu]\nvolume=3\n");
    // Sets feature 1 to 1. The change has to go into the file as it is now, not into the older
    // copy: writing that copy back would lose volume=3. Changing a single feature also turns the
    // preset from "enhanced" to "custom".
    a.set_feature(*a.slots[0], 1, 1);
    const std::string text = ReadFile(dir / "home" / "settings.ini");
    EXPECT_NE(text.find("volume=3"), std::string::npos) << text;
    EXPECT_NE(text.find("infinite_lives=1"), std::string::npos) << text;
    EXPECT_NE(text.find("preset=custom"), std::string::npos) << text;
    // Choosing a preset rewrites the same file, so the game's own section must survive this path
    // too.
    a.set_preset("pure");
    EXPECT_NE(ReadFile(dir / "home" / "settings.ini").find("volume=3"), std::string::npos);
    EXPECT_EQ(recomp::Preset(a.slots[0]->settings), "pure");
}

TEST_F(Pages, FeatureSearchCountsMatches) {
    App& a = make();
    recomp::FeatureInfo choice{"speed", "game", "Speed", "How fast.", 0, {"Off", "Turbo"}};
    std::vector<App::FeatureRow> rows;
    // The rows hold pointers to the slot's features and to the local "choice", so both have to
    // stay in place while the rows are used. The two real features and the added one make the
    // total of 3.
    for (std::size_t k = 0; k < a.slots[0]->features.size(); ++k) rows.push_back({&a.slots[0]->features[k], 0, "", k});
    rows.push_back({&choice, 0, "", 2});
    const struct {
        const char* query;
        const char* line;
    } table[] = {{"", ""},
                 {" \t ", ""},  // blanks only: no words, no line
                 {"LIVES", "1 of 3 features"},
                 {"hud sides", "1 of 3 features"},
                 {"hud lives", "No features match."},  // never across two features
                 {"turbo", "1 of 3 features"},         // a choice finds its feature
                 {"display cheats", "No features match."},
                 {"e", "3 of 3 features"}};
    for (const auto& r : table) EXPECT_EQ(match_line(rows, r.query), r.line) << r.query;
    // Every word must occur; case folds only for ASCII letters.
    EXPECT_FALSE(feature_matches(choice, "how fast. game speedy"));
    EXPECT_TRUE(feature_matches(choice, "HOW fast."));
    // The literals are split because a hex escape takes in all hex digits that follow: in one
    // piece, the "c" of "cran" would become part of the escape.
    recomp::FeatureInfo accent{"e",
                               "g",
                               "\xC3\x89"
                               "cran",
                               "",
                               0,
                               {}};
    EXPECT_TRUE(feature_matches(accent,
                                "\xC3\x89"
                                "CRAN"));
    // The bytes C3 A9 are the lower-case letter and C3 89 the capital. Bytes outside ASCII are
    // compared as they are, so these two differ, although CRAN matched cran above.
    EXPECT_FALSE(feature_matches(accent,
                                 "\xC3\xA9"
                                 "cran"));
}

// This and the two helpers below build events from zero and set just the fields the capture looks
// at. The events go straight to App::consume() and do not pass through SDL's queue.
SDL_Event key_down(SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = code;
    e.key.repeat = repeat;
    return e;
}

SDL_Event pad_button(int button) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.button = Uint8(button);
    return e;
}

SDL_Event trigger(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.axis = Uint8(axis);
    e.gaxis.value = Sint16(value);
    return e;
}

TEST_F(Pages, CaptureTable) {
    App& a = make();
    const recomp::BindTable& t = a.bind_table();
    // The table below binds row 5, so there have to be at least six rows.
    ASSERT_GE(t.count, 6);
    const recomp::Bindings defaults(t);
    // "pad" says whether the row waits for a pad input or a key. "used" is what consume() returns:
    // true keeps the event from going anywhere else, even if it binds nothing. A wait can also end
    // without a change, as with Escape, or with a pad button pressed while a key is awaited. A
    // trigger counts from above 16000, so 16000 is passed on and 16001 binds; a stick is passed on
    // even at its full 32767.
    const struct {
        const char* what;
        bool pad;
        SDL_Event event;
        bool used, still_waiting;
        int32_t key;  // row 5's key afterwards (column 0)
        recomp::PadInput input;
        bool by_pad;
    } rows[] = {
        {"a key binds", false, key_down(SDL_SCANCODE_K), true, false, SDL_SCANCODE_K, defaults.pads[0][5], false},
        {"a repeat is eaten", false, key_down(SDL_SCANCODE_K, true), true, true, defaults.keys[0][5],
         defaults.pads[0][5], false},
        {"Escape keeps", false, key_down(SDL_SCANCODE_ESCAPE), true, false, defaults.keys[0][5], defaults.pads[0][5],
         false},
        {"Backspace clears the key", false, key_down(SDL_SCANCODE_BACKSPACE), true, false, 0, defaults.pads[0][5],
         false},
        {"Delete clears the pad input", true, key_down(SDL_SCANCODE_DELETE), true, false, defaults.keys[0][5],
         recomp::PadInput{}, false},
        {"a key while the pad waits", true, key_down(SDL_SCANCODE_K), true, true, defaults.keys[0][5],
         defaults.pads[0][5], false},
        {"Return2 does not read back", false, key_down(SDL_SCANCODE_RETURN2), true, true, defaults.keys[0][5],
         defaults.pads[0][5], false},
        {"a nameless key", false, key_down(SDL_Scancode(0x1F0)), true, true, defaults.keys[0][5], defaults.pads[0][5],
         false},
        {"a pad button binds", true, pad_button(SDL_GAMEPAD_BUTTON_EAST), true, false, defaults.keys[0][5],
         recomp::PadInput{SDL_GAMEPAD_BUTTON_EAST, -1}, true},
        {"a pad button while the key waits", false, pad_button(SDL_GAMEPAD_BUTTON_EAST), true, false,
         defaults.keys[0][5], defaults.pads[0][5], true},
        {"trigger at 16000", true, trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16000), false, true, defaults.keys[0][5],
         defaults.pads[0][5], false},
        {"trigger at 16001", true, trigger(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16001), true, false, defaults.keys[0][5],
         recomp::PadInput{-1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER}, true},
        {"a stick never binds", true, trigger(SDL_GAMEPAD_AXIS_LEFTX, 32767), false, true, defaults.keys[0][5],
         defaults.pads[0][5], false},
    };
    for (const auto& r : rows) {
        // Each row starts from the defaults with a fresh wait, because the row before may have
        // changed a binding, ended the wait or set bound_by_pad.
        a.shared_bindings = defaults;
        a.bound_by_pad = false;
        a.bind_player = 0;
        a.waiting_row = 5;
        a.waiting_pad = r.pad;
        EXPECT_EQ(a.consume(r.event), r.used) << r.what;
        EXPECT_EQ(a.waiting_row >= 0, r.still_waiting) << r.what;
        EXPECT_EQ(a.shared_bindings.keys[0][5], r.key) << r.what;
        EXPECT_EQ(a.shared_bindings.pads[0][5].button, r.input.button) << r.what;
        EXPECT_EQ(a.shared_bindings.pads[0][5].axis, r.input.axis) << r.what;
        EXPECT_EQ(a.bound_by_pad, r.by_pad) << r.what;
    }
}

TEST_F(Pages, BindingsSwapAndTheFileReadsBack) {
    // A comment and an unknown key in one of the sections the App writes: both have to be kept, in
    // their place at the top of the file.
    WriteFile(dir / "home" / "settings.ini", "; mine\n[keyboard1]\nmy_own=Q\n");
    App& a = make();
    const recomp::BindTable& t = a.bind_table();
    ASSERT_GE(t.columns, 2);
    const recomp::Bindings d(t);
    // A key another row of the same column holds swaps; another column's loses it.
    a.bind(0, false, 0, SDL_Scancode(d.keys[0][1]), {});
    // Row 0 took row 1's key, so row 1 now holds the key row 0 had before and neither is left
    // without one.
    EXPECT_EQ(a.shared_bindings.keys[0][0], d.keys[0][1]);
    EXPECT_EQ(a.shared_bindings.keys[0][1], d.keys[0][0]);
    // Row 2 of the second column takes a key from the first. Keys are unique over all columns, so
    // the old holder is left with 0, which means no key, and is not given the other one in
    // exchange.
    a.bind(1, false, 2, SDL_Scancode(d.keys[0][3]), {});
    EXPECT_EQ(a.shared_bindings.keys[0][3], 0);
    // A pad input in the same column swaps; the other column keeps it.
    a.bind(0, true, 0, SDL_SCANCODE_UNKNOWN, d.pads[0][1]);
    EXPECT_EQ(a.shared_bindings.pads[0][1].button, d.pads[0][0].button);
    // Pad inputs are unique only within a column, so the second column's row 1 is untouched by the
    // swap in the first.
    EXPECT_EQ(a.shared_bindings.pads[1][1].button, d.pads[1][1].button);
    const std::string text = ReadFile(dir / "home" / "settings.ini");
    // The file still has to begin with the text written above, so the App's own keys for
    // [keyboard1] come after my_own.
    EXPECT_EQ(text.rfind("; mine\n[keyboard1]\nmy_own=Q\n", 0), 0u) << text;
    for (const char* section : {"[keyboard1]", "[gamepad1]", "[keyboard2]", "[gamepad2]"}) {
        EXPECT_NE(text.find(section), std::string::npos) << section;
    }
    // Sections are grouped by column: both of the first column stand before those of the second.
    EXPECT_LT(text.find("[gamepad1]"), text.find("[keyboard2]"));
    // Reads the file with the loader from the recomp namespace and compares each cell, including
    // the row whose key was taken away: a cleared key must not come back as its default.
    const recomp::Bindings back = recomp::LoadBindings((dir / "home" / "settings.ini").string(), t);
    for (int c = 0; c < t.columns; ++c) {
        for (int r = 0; r < t.count; ++r) {
            EXPECT_EQ(back.keys[c][r], a.shared_bindings.keys[c][r]) << c << " " << r;
            EXPECT_EQ(back.pads[c][r].button, a.shared_bindings.pads[c][r].button) << c << " " << r;
            EXPECT_EQ(back.pads[c][r].axis, a.shared_bindings.pads[c][r].axis) << c << " " << r;
        }
    }
}

// The first number is the button and the second the axis, with -1 for the one not used. A button
// without a label of its own falls back on SDL's name for it, as with "misc1".
TEST(PadLabel, NamesAndFallbacks) {
    EXPECT_EQ(pad_label({SDL_GAMEPAD_BUTTON_SOUTH, -1}), "A / Cross (bottom)");
    EXPECT_EQ(pad_label({-1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER}), "Left trigger");
    EXPECT_EQ(pad_label({-1, -1}), "Not set");
    EXPECT_EQ(pad_label({SDL_GAMEPAD_BUTTON_MISC1, -1}), "misc1");
}

// Puts a slash after folders, so an expected list states the kind of each row along with its name
// and position.
std::vector<std::string> names(const App& a) {
    std::vector<std::string> out;
    for (const App::BrowseEntry& e : a.browse_entries) out.push_back(e.name + (e.is_dir ? "/" : ""));
    return out;
}

TEST_F(Pages, BrowserListsSortsAndFilters) {
    App& a = make();
    const fs::path t = dir / "tree";
    for (const char* d : {"b dir", "Zed", "a%#"}) fs::create_directories(t / d);
    // Names chosen for their edge cases: capitals, a leading dash, percent and number signs, an
    // emoji, a byte that is not UTF-8, a line feed and a blank before the extension. The hidden
    // file, y.bin and the name without an extension must be left out.
    const std::string odd[] = {
        "x.cue",    "B.CUE",          "c.iso",      "-lead.cue",   "100% #1.cue", "\xF0\x9F\x8E\xAE.cue",
        "\xFF.cue", "line\nfeed.cue", "blank .cue", ".hidden.cue", "y.bin",       "noext"};
    for (const std::string& n : odd) WriteFile(t / n, "");
    // 251 letters and the four of ".cue" make 255 bytes, the longest name common Linux file
    // systems take.
    WriteFile(t / (std::string(251, 'n') + ".cue"), "");  // 255 bytes
    // A link to nothing and two links to each other cannot be resolved. They have to be left out
    // without ending the listing, whereas the link to a folder below is listed as a folder.
    fs::create_symlink(t / "gone", t / "dangling.cue");
    fs::create_symlink(t / "loop2.cue", t / "loop1.cue");
    fs::create_symlink(t / "loop1.cue", t / "loop2.cue");
    fs::create_directory_symlink(t / "Zed", t / "link dir");
    a.list_folder(t.string() + "/");  // a trailing separator lists the same folder
    EXPECT_EQ(a.browse_folder, t);
    EXPECT_TRUE(a.browse_fresh);
    // Folders come first, then files, each group sorted with letter case ignored: "B.CUE" stands
    // before "blank .cue" and "link dir" before "Zed". Bytes count as unsigned, so the names
    // starting with F0 and FF follow "x.cue".
    const std::vector<std::string> want = {"a%#/",
                                           "b dir/",
                                           "link dir/",
                                           "Zed/",
                                           "-lead.cue",
                                           "100% #1.cue",
                                           "B.CUE",
                                           "blank .cue",
                                           "c.iso",
                                           "line\nfeed.cue",
                                           std::string(251, 'n') + ".cue",
                                           "x.cue",
                                           "\xF0\x9F\x8E\xAE.cue",
                                           "\xFF.cue"};
    EXPECT_EQ(names(a), want);
    // A folder that does not exist has to empty the list, not leave the rows of the folder before.
    a.list_folder(t / "missing");
    EXPECT_TRUE(a.browse_entries.empty());
}

// Listed by an unprivileged user (the tests run as root, who reads
// everything): a folder that cannot be read shows no rows and ends nothing;
// its parent still lists it.
TEST_F(Pages, AnUnreadableFolderShowsNoRows) {
    App& a = make();
    const fs::path t = dir / "tree";
    fs::create_directories(t / "locked" / "inner");
    fs::create_directories(t / "open");
    WriteFile(t / "locked" / "x.cue", "");
    WriteFile(t / "open" / "y.cue", "");
    fs::permissions(t / "locked", fs::perms::none);
    // The child may run as another user, who needs to pass through the temporary folder to reach
    // the tree.
    for (const fs::path& p : {dir.path(), t, t / "open"}) fs::permissions(p, fs::perms(0755));
    // Expectations checked in a forked child would not count in this process, so the child sends
    // its findings as text through a pipe and the parent compares them.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child gives up the group before the user, because after setuid() it would no longer be
    // allowed to change the group. It leaves with _exit(), so no destructor or exit handler runs
    // on the copies of the parent's App, SDL and temporary folder. Exit code 3 means that the
    // rights could not be dropped, 4 that the text was not written in full.
    if (pid == 0) {
        close(fds[0]);
        // Root reads everything: drop to "nobody" first. Anyone else already
        // cannot read a folder with no permissions.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        std::string out;
        for (const fs::path& p : {t, t / "locked", t / "open"}) {
            a.list_folder(p);
            // One line per folder: the number of rows, a colon and the names. A "?" in front would
            // mean that the browser did not move to the folder; it is expected to move even to the
            // locked one.
            out += (a.browse_folder == p ? "" : "?") + std::to_string(a.browse_entries.size()) + ":";
            for (const auto& e : a.browse_entries) out += e.name + (e.is_dir ? "/ " : " ");
            out += "\n";
        }
        const ssize_t n = write(fds[1], out.data(), out.size());
        _exit(n == ssize_t(out.size()) ? 0 : 4);
    }
    // The parent's copy of the writing end has to be closed, or the read loop would wait forever
    // for an end of file that cannot come.
    close(fds[1]);
    std::string got;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe has been read to its end, so the child cannot be stuck on a full
    // pipe.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The rights are given back before the checks of the exit code, which can end the test, so
    // that the folder can be cleared away.
    fs::permissions(t / "locked", fs::perms(0700));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "2:locked/ open/ \n0:\n1:y.cue \n");
}

TEST_F(Pages, BrowserStartsInTheHomeFolderWhenTheFileIsGone) {
    App& a = make();
    fs::create_directories(dir / "fakehome" / "inside");
    // Neither this file nor its folder exists, so the browser falls back on HOME, which SetUp
    // pointed at fakehome.
    a.slots[0]->game_file = (dir / "nowhere" / "x.cue").string();
    a.open_browser(0, false);
    EXPECT_TRUE(a.browse_open);
    EXPECT_EQ(a.browse_folder, dir / "fakehome");
    EXPECT_EQ(names(a), std::vector<std::string>{"inside/"});
}

TEST_F(Pages, BrowserChoosesAFileWithKeysAndAFifoIsRefusedWithoutBlocking) {
    App& a = make();
    const fs::path t = dir / "tree";
    fs::create_directories(t / "sub");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. Its
    // name ends in .cue, so the browser lists it like a disc file.
    ASSERT_EQ(mkfifo((t / "x.cue").c_str(), 0600), 0);
    // old.cue does not exist but its folder does, and that is enough for the browser to start
    // there.
    a.slots[0]->game_file = (t / "old.cue").string();
    a.open_browser(0, false);
    frames(3);
    ASSERT_TRUE(ImGui::IsPopupOpen(ImGuiID(0), ImGuiPopupFlags_AnyPopupId));
    tap(ImGuiKey_DownArrow);  // ".." had the focus; then "sub/", then "x.cue"
    tap(ImGuiKey_DownArrow);
    tap(ImGuiKey_Space);
    frames(2);
    EXPECT_FALSE(ImGui::IsPopupOpen(ImGuiID(0), ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(a.slots[0]->game_file, (t / "x.cue").string());
    // The choice is stored although the file cannot be used: the message tells the player why, and
    // launcher.ini holds the new path.
    EXPECT_EQ(a.slots[0]->disc_message, "The file can't be opened.");
    EXPECT_NE(ReadFile(dir / "home" / "launcher.ini").find("disc=" + (t / "x.cue").string()), std::string::npos);
}

TEST_F(Pages, BrowserIntoAFolderThenUpThenCancel) {
    App& a = make();
    const fs::path t = dir / "tree";
    fs::create_directories(t / "sub");
    WriteFile(t / "sub" / "in.cue", "");
    a.slots[0]->game_file = (t / "x.cue").string();
    a.open_browser(0, false);
    frames(3);
    // Moves from ".." to "sub/"; Space then enters the folder, and the popup stays open.
    tap(ImGuiKey_DownArrow);
    tap(ImGuiKey_Space);
    frames(2);
    EXPECT_EQ(a.browse_folder, t / "sub");
    EXPECT_TRUE(ImGui::IsPopupOpen(ImGuiID(0), ImGuiPopupFlags_AnyPopupId));
    tap(ImGuiKey_Space);  // ".." has the focus after the listing
    frames(2);
    EXPECT_EQ(a.browse_folder, t);
    // Escape closes the browser from whatever folder it shows and leaves the game file as it was.
    tap(ImGuiKey_Escape);
    frames(2);
    EXPECT_FALSE(ImGui::IsPopupOpen(ImGuiID(0), ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(a.slots[0]->game_file, (t / "x.cue").string());
}

TEST_F(Pages, UseThisFolderSearchesIt) {
    App& a = make();
    const fs::path t = dir / "tree";
    fs::create_directories(t);
    a.open_browser(0, true);
    a.list_folder(t);
    frames(3);
    // The search runs in the background, so the test waits for the flag to drop and then draws a
    // frame, which takes over the result.
    a.find_in(t.string());
    ASSERT_TRUE(launcher_test::WaitUntil([&] { return !a.searching.load(); }));
    frame();
    EXPECT_EQ(a.search_message, "None of the games was found there.");
    // The start of a Saturn disc: the hardware name at 0, the product number at 0x20 and the
    // version at 0x2A. The blanks of the fill stay where a field is shorter than its space, as
    // after the eight characters of "T-47215G".
    std::string head(272, ' ');
    head.replace(0, 16, "SEGA SEGASATURN ");
    head.replace(0x20, 8, "T-47215G");
    head.replace(0x2A, 6, "V1.000");
    WriteFile(t / "game.iso", head);
    // The same call takes a single file as well as a folder.
    a.find_in((t / "game.iso").string());
    ASSERT_TRUE(launcher_test::WaitUntil([&] { return !a.searching.load(); }));
    frame();
    EXPECT_EQ(a.search_message, "Found Ostrelle (1 of 1).");
    EXPECT_EQ(a.slots[0]->game_file, (t / "game.iso").string());
}

// A description with one folder choice, as a game that takes a folder of
// sound fonts would have; this build's own description has none.
TEST_F(Pages, FolderChoicesFromTheDialogReachTheGame) {
    App& a = make();
    launcher::Description d = *a.description;
    d.folder_choices = {{"sound_fonts", "Sound fonts", "Where your sound fonts are.", "--sound-fonts"}};
    // The App and its slot each hold a pointer to the description, so both have to be changed.
    a.description = &d;
    a.slots[0]->description = &d;
    frames(2);  // the Game page draws the row
    // Does by hand what the dialog's answer does: fills the hand-over fields under the mutex, for
    // the next frame to pick up. Choice 0 is the first folder choice; -1 means that none is
    // pending.
    auto answer = [&](const std::string& path) {
        std::lock_guard lock(a.mutex);
        a.pending_path = path;
        a.handover_slot = 0;
        a.handover_choice = 0;
        a.handover_search = true;
    };
    const std::string chosen = (dir / "fonts dir").string();
    answer(chosen);
    frames(2);
    EXPECT_EQ(a.handover_choice, -1);
    // A second Ini object reads the file from disk, so the checks see what was stored and not just
    // what the App holds in memory.
    recomp::Ini ini(dir / "home" / "launcher.ini");
    ini.load();
    EXPECT_EQ(ini.get(a.slots[0]->game_section, "sound_fonts"), chosen);
    Target target = targets().front();
    target.description = &d;
    const std::vector<std::string> args = arguments_for(a.launcher_ini, target);
    ASSERT_GE(args.size(), 2u);
    // The option and its value are two separate arguments at the end of the list, so the blank in
    // "fonts dir" needs no quoting.
    EXPECT_EQ(args[args.size() - 2], "--sound-fonts");
    EXPECT_EQ(args.back(), chosen);
    // A name the file cannot hold is refused and the stored folder stays.
    answer("/tmp/a\n[game]\nsound_fonts=/x");
    frame();
    EXPECT_EQ(a.slots[0]->name_error, "This file's name can't be stored: rename it.");
    ini.load();
    EXPECT_EQ(ini.get(a.slots[0]->game_section, "sound_fonts"), chosen);
    // The dialog fails at once under the dummy driver: no choice stays pending.
    a.choose_folder_for(0, 0);
    // The answer may be delivered from another thread, so the field is read under the mutex.
    EXPECT_TRUE(launcher_test::WaitUntil([&] {
        std::lock_guard lock(a.mutex);
        return a.handover_choice == -1;
    }));
    frames(2);
    ini.load();
    EXPECT_EQ(ini.get(a.slots[0]->game_section, "sound_fonts"), chosen);
    // Clearing stores the empty text: the option is no longer passed.
    a.set_folder_choice(0, 0, "");
    // With the option gone, the last argument is the path of the settings file again.
    EXPECT_EQ(arguments_for(a.launcher_ini, target).back(), (dir / "home" / "settings.ini").string());
    frames(2);
}

// The folder dialog of a folder search: an answer becomes a search, a
// cancelled dialog leaves nothing behind.
TEST_F(Pages, TheFolderDialogsAnswerStartsASearch) {
    App& a = make();
    frame();
    // SDL passes a null list when the dialog failed. No path may be left pending, or the next
    // frame would start a search.
    App::on_folder_chosen(&a, nullptr, -1);
    {
        std::lock_guard lock(a.mutex);
        EXPECT_EQ(a.pending_path, "");
    }
    fs::create_directories(dir / "tree");
    const std::string folder = (dir / "tree").string();
    // SDL ends the list of chosen paths with a null pointer, so the test's list needs one too.
    const char* list[] = {folder.c_str(), nullptr};
    App::on_folder_chosen(&a, list, -1);
    {
        std::lock_guard lock(a.mutex);
        EXPECT_EQ(a.pending_path, folder);
        EXPECT_TRUE(a.handover_search);
    }
    // The callback only stores the answer; the search itself begins with this frame.
    frame();
    ASSERT_TRUE(launcher_test::WaitUntil([&] { return !a.searching.load(); }));
    frame();
    EXPECT_EQ(a.search_message, "None of the games was found there.");
}

TEST_F(Pages, TheWheelScrollsALongSidebarByARowPerNotch) {
    App& a = make();
    ImGui::GetIO().DisplaySize = ImVec2(980, 200);  // three rows do not fit
    // x = 100 is over the sidebar, so it is the one to take the wheel.
    ImGui::GetIO().AddMousePosEvent(100, 150);
    frames(2);
    EXPECT_EQ(a.sidebar_scroll, 0.0f);
    ImGui::GetIO().AddMouseWheelEvent(0, -1);
    frame();
    // One notch is one row of 38 pixels.
    EXPECT_EQ(a.sidebar_scroll, 38.0f);
    ImGui::GetIO().AddMouseWheelEvent(0, -5);  // no further than the last row
    frame();
    const float end = a.sidebar_scroll;
    // Five notches would ask for another 190 pixels. The scroll stops at the end instead, which
    // here lies more than one row and less than two from the top.
    EXPECT_GT(end, 38.0f);
    EXPECT_LT(end, 76.0f);
    ImGui::GetIO().AddMouseWheelEvent(0, 1);
    frame();
    EXPECT_EQ(a.sidebar_scroll, end - 38.0f);
    // Over the page the wheel leaves the sidebar alone.
    ImGui::GetIO().AddMousePosEvent(500, 150);
    frame();
    ImGui::GetIO().AddMouseWheelEvent(0, 1);
    frame();
    EXPECT_EQ(a.sidebar_scroll, end - 38.0f);
}

TEST_F(Pages, CtrlFFocusesTheSearchAndEscapeClearsIt) {
    App& a = make();
    a.page_index = 1;
    frames(3);
    ImGuiIO& io = ImGui::GetIO();
    // The modifier is an event of its own: without it F would be a plain letter key and not the
    // shortcut.
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_F, true);
    frame();
    io.AddKeyEvent(ImGuiKey_F, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    frames(2);
    // Text input is queued apart from key presses and goes to whichever field has the focus, so
    // its arrival in search_text proves that the shortcut worked.
    io.AddInputCharactersUTF8("LIVES");
    frame();
    EXPECT_STREQ(a.search_text, "LIVES");
    EXPECT_NE(texts().find("1 of 2 features"), std::string::npos);
    tap(ImGuiKey_Escape);
    EXPECT_STREQ(a.search_text, "");
    // With the query gone the count has to vanish too, not turn into "2 of 2".
    EXPECT_EQ(texts().find(" of 2 features"), std::string::npos);
}

TEST_F(Pages, FeatureControlsAreOffWhileTheGameRuns) {
    App& a = make();
    a.page_index = 1;
    frames(3);
    ImVec2 at;
    // At this size the sidebar is 220 wide and the page's padding 44, so the items begin at 264
    // and x = 300 lies on them.
    ASSERT_TRUE(find_item("##preset", 300, at));
    click();
    ASSERT_TRUE(popup_open());
    // The preset's list is as wide as its box.
    ImGuiWindow* list = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Size.x, 280.0f);
    tap(ImGuiKey_Escape);
    frames(2);
    ASSERT_FALSE(popup_open());
    // Keeps the probe running for 1.5 seconds, long enough for the frames below to see a running
    // game.
    setenv("CHILDPROBE_SLEEP_MS", "1500", 1);
    a.play(0, {});
    ASSERT_TRUE(a.any_running());
    // The mouse goes back to the preset box, so the only difference from the first click is the
    // running game.
    ImGui::GetIO().AddMousePosEvent(at.x, at.y);
    frames(2);
    click();
    EXPECT_FALSE(popup_open());
    // Compared again after the game has ended: the refused click must not be stored late either.
    const std::string before = ReadFile(dir / "home" / "settings.ini");
    ASSERT_TRUE(launcher_test::WaitUntil([&] { return !a.any_running(); }));
    frames(2);
    EXPECT_EQ(ReadFile(dir / "home" / "settings.ini"), before);
    click();  // the game has ended: the control works again
    EXPECT_TRUE(popup_open());
}

TEST_F(Pages, TheCursorComesBackForAGamepadPlayerAfterAGame) {
    App& a = make();
    SDL_VirtualJoystickDesc desc;
    // Fills in the version field that SDL checks; without it the virtual joystick would be
    // refused.
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.name = "Test gamepad";
    const SDL_JoystickID pad = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(pad, 0u);
    // SDL has to process the new device before it counts as a gamepad.
    SDL_PumpEvents();
    ASSERT_TRUE(SDL_HasGamepad());
    // The same steps are run twice, and only "interactive" differs. The cursor must come back
    // after a game in the interactive run and stay hidden in the other.
    for (const bool interactive : {false, true}) {
        a.interactive = interactive;
        a.pad_at_start = false;
        ImGui::GetIO().AddMousePosEvent(500, 300);  // a mouse move hides the cursor
        frames(2);
        ASSERT_FALSE(ui::focus_shown());
        a.play(0, {});
        ASSERT_TRUE(launcher_test::WaitUntil([&] { return !a.any_running(); }));
        frames(2);
        EXPECT_EQ(ui::focus_shown(), interactive);
    }
    SDL_DetachVirtualJoystick(pad);
}

TEST_F(Pages, FiveGamepadsFourListedAndTheTestCardStopsAtTheFourth) {
    App& a = make();
    std::vector<SDL_JoystickID> pads;
    for (int i = 0; i < 5; ++i) {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = 6;
        desc.nbuttons = 26;
        desc.name = "Test gamepad";
        pads.push_back(SDL_AttachVirtualJoystick(&desc));
        ASSERT_NE(pads.back(), 0u);
    }
    std::vector<SDL_Joystick*> open;
    for (SDL_JoystickID id : pads) open.push_back(SDL_OpenJoystick(id));
    // The fourth and the fifth pad hold different buttons, so the card's text tells which one it
    // reads.
    SDL_SetJoystickVirtualButton(open[3], SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(open[4], SDL_GAMEPAD_BUTTON_EAST, true);
    SDL_UpdateJoysticks();
    a.page_index = 2;
    // Index 4 is the fifth pad, one past the last that is listed; the card has to fall back on the
    // fourth.
    a.test_pad = 4;
    frames(2);
    const std::string shown = texts();
    EXPECT_NE(shown.find("Controller 4"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Controller 5"), std::string::npos) << shown;
    EXPECT_EQ(a.opened_pads.size(), 5u);  // every pad's buttons reach the launcher
    // The TEST card shows the fourth pad: its south button, not the fifth's east.
    const std::size_t card = shown.find("TEST");
    ASSERT_NE(card, std::string::npos) << shown;
    EXPECT_NE(shown.find("Buttons", card), std::string::npos);
    // "held" is the end of the line with "Buttons", and the text up to the next line break is the
    // list of held buttons. The fourth pad's south button is named "a".
    const std::size_t held = shown.find("\n", shown.find("Buttons", card));
    EXPECT_EQ(shown.substr(held + 1, shown.find('\n', held + 1) - held - 1), "a") << shown;
    for (SDL_Joystick* j : open) SDL_CloseJoystick(j);
    for (SDL_JoystickID id : pads) SDL_DetachVirtualJoystick(id);
}

TEST_F(Pages, TheUsualLayoutOnPlayerTwo) {
    App& a = make();
    const recomp::BindTable& t = a.bind_table();
    ASSERT_GE(t.columns, 2);
    const recomp::Bindings d(t);
    // Player 1 took player 2's first key; player 2 has other keys and buttons.
    a.shared_bindings.keys[0][0] = d.keys[1][0];
    // F1 and F2 are set to tell the two players apart: the reset must keep F1, which belongs to
    // player 1, and replace F2.
    a.shared_bindings.keys[0][1] = SDL_SCANCODE_F1;
    a.shared_bindings.keys[1][0] = SDL_SCANCODE_F2;
    a.shared_bindings.pads[1][0] = recomp::PadInput{SDL_GAMEPAD_BUTTON_MISC1, -1};
    const recomp::Bindings before = a.shared_bindings;
    a.page_index = 2;
    a.bind_player = 1;
    frames(2);
    ImVec2 at;
    ASSERT_TRUE(find_item("Back to the usual layout", 600, at));
    click();
    // The second column must match the defaults in each row, while the first keeps its pad inputs
    // from before.
    for (int r = 0; r < t.count; ++r) {
        EXPECT_EQ(a.shared_bindings.keys[1][r], d.keys[1][r]) << r;
        EXPECT_EQ(a.shared_bindings.pads[1][r].button, d.pads[1][r].button) << r;
        EXPECT_EQ(a.shared_bindings.pads[0][r].button, before.pads[0][r].button) << r;
    }
    EXPECT_EQ(a.shared_bindings.keys[0][0], 0);  // player 2 uses it again
    EXPECT_EQ(a.shared_bindings.keys[0][1], SDL_SCANCODE_F1);
    // The reset is stored at once, and player 1's lost key has to read back as 0, not as the
    // default for that row.
    const recomp::Bindings back = recomp::LoadBindings((dir / "home" / "settings.ini").string(), t);
    EXPECT_EQ(back.keys[0][0], 0);
    EXPECT_EQ(back.keys[1][0], d.keys[1][0]);
}

// SDL gives touch positions as fractions of the window from 0 to 1, so callers divide pixels by
// the window's size.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerID = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// Touch drags in a window of 980x300, where the Features page scrolls.
class Touch : public Pages {
  protected:
    static constexpr float kW = 980, kH = 300;
    void SetUp() override {
        // The base class has to go first: it creates the Dear ImGui context used below.
        Pages::SetUp();
        ImGui::GetIO().DisplaySize = ImVec2(kW, kH);
        make().page_index = 1;
        ImGui::GetIO().AddMousePosEvent(500, 150);  // where SDL puts the mouse for the finger
        frames(3);
    }
    // True means that the touch code kept the event and it must go no further. Id 7 is the usual
    // finger; another id plays a second one.
    bool send(Uint32 type, float x, float y, SDL_FingerID id = 7) {
        return touch.handle(finger(type, id, x / kW, y / kH), *app, kW, kH);
    }
    // A frame as the launcher's loop draws it: the fling's step after the new frame.
    void loop_frame() {
        // The fling has to step between NewFrame() and the App's own frame, so that the page is
        // drawn at the position just reached. frame() leaves the fling out.
        ui::begin_frame(1.0f / 60);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        touch.fling(*app);
        app->frame();
        ImGui::Render();
    }
    launcher::TouchScroll touch;
};

TEST_F(Touch, ADragScrollsThePageAndAFlingCarriesOnThenStops) {
    ImGuiWindow* page = page_window();
    ASSERT_NE(page, nullptr);
    // The steps below scroll by 55 and more, so the page needs that much room for the numbers to
    // come out.
    ASSERT_GT(page->ScrollMax.y, 60.0f);
    EXPECT_FALSE(send(SDL_EVENT_FINGER_DOWN, 500, 150));
    // Raised while a finger is down, so that the small movements of a tap do not count as a mouse
    // drag.
    EXPECT_EQ(ImGui::GetIO().MouseDragThreshold, 24.0f);
    EXPECT_FALSE(send(SDL_EVENT_FINGER_MOTION, 500, 141));  // 9 px: not yet a drag
    EXPECT_FALSE(touch.dragging());
    EXPECT_TRUE(send(SDL_EVENT_FINGER_MOTION, 500, 139));  // the drag starts and scrolls nothing
    EXPECT_TRUE(touch.dragging());
    // The point where the drag was recognised, y = 139, becomes its starting point. The 11 pixels
    // before it are dropped, so the page does not jump.
    EXPECT_EQ(page->Scroll.y, 0.0f);
    // Another finger and the mouse SDL makes from the touch go nowhere.
    EXPECT_TRUE(send(SDL_EVENT_FINGER_MOTION, 500, 10, 8));
    SDL_Event mouse{};
    mouse.type = SDL_EVENT_MOUSE_MOTION;
    // SDL marks a mouse event it made from a touch with this id. Letting it through during a drag
    // would act on the items under the finger.
    mouse.motion.which = SDL_TOUCH_MOUSEID;
    EXPECT_TRUE(touch.handle(mouse, *app, kW, kH));
    EXPECT_EQ(page->Scroll.y, 0.0f);
    EXPECT_TRUE(send(SDL_EVENT_FINGER_MOTION, 500, 119));  // up by 20: the page scrolls down by 20
    EXPECT_NEAR(page->Scroll.y, 20.0f, 0.01f);
    EXPECT_TRUE(send(SDL_EVENT_FINGER_MOTION, 500, 99));
    EXPECT_NEAR(page->Scroll.y, 40.0f, 0.01f);
    EXPECT_FALSE(send(SDL_EVENT_FINGER_UP, 500, 99));
    // Velocity 0.5 * 10 + 0.5 * 20 = 15: the fling goes on by 15, 13.8, ...
    loop_frame();
    EXPECT_NEAR(page->Scroll.y, std::min(55.0f, page->ScrollMax.y), 0.01f);
    // A limit on the loop, so a fling that fails to stop ends in a failed check and not in a hang.
    int frames_left = 200;
    while (touch.dragging() && --frames_left > 0) loop_frame();
    EXPECT_GT(frames_left, 0);
    const float stopped = page->Scroll.y;
    EXPECT_GT(stopped, 55.0f);
    EXPECT_LE(stopped, page->ScrollMax.y);
    frames(3);
    EXPECT_EQ(page->Scroll.y, stopped);
    // A new finger (SDL's mouse under it again) drags the other way.
    ImGui::GetIO().AddMousePosEvent(500, 150);
    frame();
    ASSERT_FALSE(send(SDL_EVENT_FINGER_DOWN, 500, 150));
    ASSERT_TRUE(send(SDL_EVENT_FINGER_MOTION, 500, 200));
    // The motion before, 50 pixels in one step, only started the drag at y = 200, so just these 60
    // count. The page stops at 0 if it had less to give back.
    ASSERT_TRUE(send(SDL_EVENT_FINGER_MOTION, 500, 260));  // down by 60: back up
    EXPECT_NEAR(page->Scroll.y, std::max(0.0f, stopped - 60), 0.01f);
    send(SDL_EVENT_FINGER_DOWN, 500, 100);  // a second finger changes nothing
    EXPECT_TRUE(touch.dragging());
}

TEST_F(Touch, OverTheSidebarTheSidebarScrolls) {
    app->page_index = 2;
    EXPECT_FALSE(send(SDL_EVENT_FINGER_DOWN, 100, 200));
    // The first 20 pixels start the drag without scrolling; the next 30, from 180 to 150, move the
    // sidebar by 30.
    EXPECT_TRUE(send(SDL_EVENT_FINGER_MOTION, 100, 180));
    EXPECT_EQ(app->sidebar_scroll, 0.0f);
    // The page the scroll belongs to is noted when the drag starts, not with the first movement.
    EXPECT_EQ(app->sidebar_page, 2);
    EXPECT_TRUE(send(SDL_EVENT_FINGER_MOTION, 100, 150));
    EXPECT_NEAR(app->sidebar_scroll, 30.0f, 0.01f);
    ImGuiWindow* page = page_window();
    ASSERT_NE(page, nullptr);
    // A drag that began over the sidebar must leave the page where it was.
    EXPECT_EQ(page->Scroll.y, 0.0f);
}

TEST_F(Touch, NothingToScrollPassesTheDragOn) {
    ImGui::GetIO().DisplaySize = ImVec2(kW, 2000);  // the whole page fits
    frames(3);
    // 50 pixels would be enough for a drag, but with nothing to scroll the events come back
    // unused, so that they can still act as mouse input.
    EXPECT_FALSE(send(SDL_EVENT_FINGER_DOWN, 500, 150));
    EXPECT_FALSE(send(SDL_EVENT_FINGER_MOTION, 500, 100));
    EXPECT_FALSE(touch.dragging());
}

}  // namespace
