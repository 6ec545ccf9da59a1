// The in-game menu.
//
// recomp::Menu is the generic model: pages made of rows, driven by pressed
// navigation bits (up 0x01, down 0x02, left 0x04, right 0x08, confirm 0x10,
// back 0x20), described once by a MenuConfig, and drawn into a picture by
// Draw. It knows nothing of the game; a press either changes its own state or
// hands the owner a Result to act on.
//
// port::Menu is this program's menu: the first page of states, feature pages,
// speed, sound and reset point, configured from the game registry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recomp {

struct MenuRow {
    enum Kind : int32_t {
        SaveState = 0,
        LoadState = 1,
        Slot = 2,
        Speed = 3,
        Links = 4,  // commands of the first page, then links to the top-level feature pages
        PageLink = 5,
        Program = 6,
        Quit = 7,
        Resume = 8,
        Mute = 9,
    };
    int32_t kind = 0;
    int32_t id = 0;     // handed back with a Program row's result
    std::string label;  // Program: its text; PageLink: the page's name
    std::string help;   // Program: its help line
};

struct MenuFeature {
    std::string page;  // empty: listed nowhere
    std::string label;
    std::string help;
    std::vector<std::string> choices;  // empty: on/off
};

struct MenuCommand {
    std::string page;  // empty: the first page
    std::string label;
    std::string help;
};

struct MenuPage {
    std::string name;
    std::string parent;  // empty: reached from the first page
    std::string help;    // of links to the page
    bool countOn = false;
    std::vector<int32_t> items;  // built-in rows at the top: 3 Speed, 9 Mute
};

struct MenuConfig {
    std::vector<std::vector<MenuRow>> groups;  // the first page, with a gap between groups
    std::vector<MenuFeature> features;
    std::vector<MenuCommand> commands;
    std::vector<MenuPage> pages;
    std::function<int32_t(uint64_t)> getValue;             // empty: values read 0
    std::function<void(uint64_t, int32_t)> setValue;       // empty: read-only
    std::function<bool(uint64_t, int32_t)> choiceAllowed;  // empty: all allowed
    std::vector<std::string> speedNames;                   // empty: no Speed row
    int32_t defaultSpeed = 0;
    std::string speedHelp;
    std::function<bool()> isMuted;
    std::function<void(bool)> setMuted;
    std::string confirmName = "a button";
    std::string backName = "Esc";
};

class Menu {
  public:
    struct Row {
        enum Type : int32_t {
            SaveState = 0,
            LoadState = 1,
            Slot = 2,
            Speed = 3,
            Program = 4,
            Quit = 5,
            Resume = 6,
            Command = 7,
            Link = 8,
            Feature = 9,
            Back = 10,
            Mute = 11,
        };
        int32_t type = 0;
        uint64_t value = 0;  // index into firstRows, commands or features, by type
        std::string text;    // Link: the page's name
        bool gapAbove = false;
    };

    // code: 0 nothing, 1 save a state, 2 load a state, 3 quit, 4 a Program
    // row (id = its id), 5 a command (id = its index).
    struct Result {
        int32_t code = 0;
        int32_t id = 0;
        bool operator==(const Result&) const = default;
    };

    MenuConfig config;
    std::vector<MenuRow> firstRows;  // every configured first-page row, on the first page only
    bool open = false;
    std::vector<Row> rows;
    std::string page;  // empty: the first page
    int32_t cursor = 0;
    std::vector<int32_t> cursorStack;
    int32_t speed = -1;  // -1: unset
    int32_t slot = 1;
    std::string message;

    void Configure(MenuConfig newConfig);
    void Open();
    Result Buttons(unsigned bits);
    void SetSpeed(int choice);
    void Fill();
    void Enter(const std::string& name);
    void Leave();
    bool Exists(const std::string& name) const;
    std::string Parent(const std::string& name) const;

    // Darkens the picture and draws the current page over it. Changes nothing
    // in the model; draws nothing when there are no rows.
    void Draw(uint32_t* pixels, int width, int height) const;

  private:
    Result Confirm(const Row& row);
    void ChangeFeature(uint64_t index, int step, bool confirm);
    int32_t LastSpeed() const;
};

}  // namespace recomp

namespace port {

class Menu {
  public:
    enum class Action { None = 0, SaveState, LoadState, SetResetPoint, GoToResetPoint, Quit };

    static constexpr const char* kSpeedNames[3] = {"100%", "50%", "25%"};
    static constexpr int32_t kSpeeds[3] = {100, 50, 25};

    Menu() = default;
    // The description's callables point at this object.
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    bool muted = false;
    recomp::Menu menu;
    bool configured = false;

    // Builds the description from the game registry; `states` adds the state
    // and reset-point rows.
    void Configure(bool states);
    void Open(bool states);
    // Navigation bits, as recomp::Menu::Buttons takes them.
    Action Press(unsigned bits);
    // A Saturn pad word: directions move, Start, A, B or C confirm.
    Action Buttons(uint16_t pad);
    int Speed() const;  // percent; 100 while unset
    void SetSpeed(int percent);
};

}  // namespace port
