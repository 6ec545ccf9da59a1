/*
 * Turns a menu description into a flat list of rows, moves a cursor over it from pressed bits, and
 * paints it into a 32-bit picture. Fill rebuilds the rows from the configuration and the current
 * page, so it must run after either changes; rows hold indices into the configuration, not copies
 * of its entries. Buttons moves the cursor, then changes a value, changes page or returns a
 * Result, which the port's wrapper turns into an Action. Draw takes the rows as they stand but
 * asks the callbacks for current values in each frame. The port's wrapper builds the description
 * from the game registry on each opening, while speed, slot, page and cursor live on in the model.
 */
#include "port/menu.h"

#include <algorithm>
#include <cstddef>

#include "common/game.h"
#include "port/text.h"

namespace recomp {

// --- The model ----------------------------------------------------------------

void Menu::Configure(MenuConfig newConfig) {
    config = std::move(newConfig);
    const int32_t last = LastSpeed();
    // A speed already chosen survives a new description, cut to its last entry: speed 2 with two
    // names becomes 1. An unset speed takes the default, or 0 when that is negative.
    if (speed >= 0) {
        speed = std::min(speed, last);
    } else {
        speed = config.defaultSpeed >= 0 ? std::min(config.defaultSpeed, last) : 0;
    }
    // A closed menu keeps its old rows until Open refills them.
    if (open) Fill();
}

// Page and cursor are not reset, so the menu comes back where it was left; Fill corrects them if
// the description has shrunk.
void Menu::Open() {
    message.clear();
    Fill();
    open = true;
}

int32_t Menu::LastSpeed() const {
    // The empty case is split off because size() - 1 would wrap around. Returning 0 also keeps the
    // callers' clamps valid.
    return config.speedNames.empty() ? 0 : static_cast<int32_t>(config.speedNames.size() - 1);
}

// Takes an index into the speed names, not a percentage. With three names, 7 becomes 2 and -4
// becomes 0.
void Menu::SetSpeed(int choice) {
    speed = choice < 0 ? 0 : std::min<int32_t>(choice, LastSpeed());
}

// Tells whether a page has something to show, so that no link leads to a page holding nothing but
// Back. The first page, named by the empty string, counts as existing whatever the description
// holds.
bool Menu::Exists(const std::string& name) const {
    if (name.empty()) return true;
    for (const MenuFeature& f : config.features)
        if (f.page == name) return true;
    for (const MenuCommand& c : config.commands)
        if (c.page == name) return true;
    for (const MenuPage& p : config.pages)
        if (p.name == name && !p.items.empty()) return true;
    // One level down: a child page that features or commands name.
    for (const MenuPage& p : config.pages) {
        // A page that names itself as parent is skipped, since its own features and commands were
        // tested above. Built-in items of a child do not count here, nor does anything deeper than
        // one level.
        if (p.parent != name || p.name == name) continue;
        for (const MenuFeature& f : config.features)
            if (f.page == p.name) return true;
        for (const MenuCommand& c : config.commands)
            if (c.page == p.name) return true;
    }
    return false;
}

// A page without a record has no parent, so it belongs directly under the first page. With
// duplicate records the first one decides.
std::string Menu::Parent(const std::string& name) const {
    for (const MenuPage& p : config.pages)
        if (p.name == name) return p.parent;
    return {};
}

void Menu::Fill() {
    rows.clear();
    firstRows.clear();
    const bool hasSpeed = !config.speedNames.empty();
    const bool hasMute = config.isMuted && config.setMuted;

    // The open page may have vanished with a new description. The oldest saved cursor is the one
    // from the first page, so that is the one to restore before the stack is dropped.
    if (!page.empty() && !Exists(page)) {
        page.clear();
        cursor = cursorStack.empty() ? 0 : cursorStack.front();
        cursorStack.clear();
    }

    if (!page.empty()) {
        for (const MenuPage& p : config.pages) {
            if (p.name != page) continue;
            // Speed and Mute are the two kinds taken from a page's items; other numbers add no
            // row.
            for (int32_t item : p.items) {
                if (item == MenuRow::Speed && hasSpeed) rows.push_back({Row::Speed, 0, {}, false});
                if (item == MenuRow::Mute && hasMute) rows.push_back({Row::Mute, 0, {}, false});
            }
        }
        for (size_t i = 0; i < config.commands.size(); ++i)
            if (config.commands[i].page == page) rows.push_back({Row::Command, i, {}, false});
        for (const MenuPage& p : config.pages)
            if (p.parent == page && p.name != page && (p.name.empty() || Exists(p.name)))
                rows.push_back({Row::Link, 0, p.name, false});
        for (size_t i = 0; i < config.features.size(); ++i)
            if (config.features[i].page == page) rows.push_back({Row::Feature, i, {}, false});
        // Back is added unconditionally, so a page other than the first has at least one row.
        rows.push_back({Row::Back, 0, {}, false});
    } else {
        for (const std::vector<MenuRow>& group : config.groups) {
            // A gap is wanted only if something already stands above the group. The mark goes on
            // the group's first row that was really added, so a group whose rows are all hidden
            // leaves no gap behind.
            bool gap = !rows.empty();
            const size_t groupStart = rows.size();
            for (const MenuRow& row : group) {
                // The index is taken before it is known whether the row will be shown, and the
                // configured row is stored either way. Row::value therefore still finds the right
                // label and id when an earlier row is hidden.
                const uint64_t r = firstRows.size();
                firstRows.push_back(row);
                // The two enums number their entries differently (Mute is 9 as a MenuRow and 11 as
                // a Row), so kinds are mapped one by one and must not be cast.
                switch (row.kind) {
                    case MenuRow::SaveState: rows.push_back({Row::SaveState, r, {}, false}); break;
                    case MenuRow::LoadState: rows.push_back({Row::LoadState, r, {}, false}); break;
                    case MenuRow::Slot: rows.push_back({Row::Slot, r, {}, false}); break;
                    case MenuRow::Speed:
                        if (hasSpeed) rows.push_back({Row::Speed, r, {}, false});
                        break;
                    case MenuRow::Program: rows.push_back({Row::Program, r, {}, false}); break;
                    case MenuRow::Quit: rows.push_back({Row::Quit, r, {}, false}); break;
                    case MenuRow::Resume: rows.push_back({Row::Resume, r, {}, false}); break;
                    case MenuRow::Mute:
                        if (hasMute) rows.push_back({Row::Mute, r, {}, false});
                        break;
                    case MenuRow::PageLink:
                        if (!row.label.empty() && Exists(row.label)) rows.push_back({Row::Link, r, row.label, false});
                        break;
                    case MenuRow::Links: {
                        for (size_t i = 0; i < config.commands.size(); ++i)
                            if (config.commands[i].page.empty()) rows.push_back({Row::Command, i, {}, false});
                        // Pages with a PageLink row of their own, in whichever group, are noted
                        // first so that they are not listed a second time here.
                        std::vector<std::string> linked;
                        for (const auto& g : config.groups)
                            for (const MenuRow& other : g)
                                if (other.kind == MenuRow::PageLink) linked.push_back(other.label);
                        auto link = [&](const std::string& name) {
                            if (name.empty() || std::find(linked.begin(), linked.end(), name) != linked.end()) return;
                            // The name is noted before the parent is tested, so a subpage is dealt
                            // with once and then skipped; its link appears on its parent's page
                            // instead.
                            linked.push_back(name);
                            if (Parent(name).empty()) rows.push_back({Row::Link, 0, name, false});
                        };
                        // Links follow the order in which features, then commands, first name a
                        // page. A page known just from its MenuPage record gets no link here and
                        // needs a PageLink row to be reached from the first page.
                        for (const MenuFeature& f : config.features) link(f.page);
                        for (const MenuCommand& c : config.commands) link(c.page);
                        break;
                    }
                    default: break;
                }
            }
            if (rows.size() > groupStart) rows[groupStart].gapAbove = gap;
        }
    }
    const int32_t n = static_cast<int32_t>(rows.size());
    // Keeps the cursor on a row after the list shrinks: cursor 7 on five rows becomes 4. The empty
    // list is handled apart because clamp needs its upper bound not to be below the lower one.
    cursor = n == 0 ? 0 : std::clamp(cursor, 0, n - 1);
}

void Menu::Enter(const std::string& name) {
    // Saved while it still refers to the page being left; Leave takes it back off the stack.
    cursorStack.push_back(cursor);
    page = name;
    cursor = 0;
    Fill();
}

void Menu::Leave() {
    // The way back follows the parent in the page's record, not the path taken. A PageLink can
    // lead from the first page straight to a subpage, and leaving that one lands on its parent.
    page = Parent(page);
    if (cursorStack.empty()) {
        cursor = 0;
    } else {
        cursor = cursorStack.back();
        cursorStack.pop_back();
        // Since the path and the parents can differ, cursors may be left over on reaching the
        // first page. They are dropped there so that they cannot be restored on a later visit.
        if (page.empty()) cursorStack.clear();
    }
    Fill();
}

// Resume, Link and Back are carried out here and give an empty result. The other codes are for the
// owner to act on and leave the menu open; a Program row whose index is out of range reports id 0.
Menu::Result Menu::Confirm(const Row& row) {
    switch (row.type) {
        case Row::SaveState: return {1, 0};
        case Row::LoadState: return {2, 0};
        case Row::Program: return {4, row.value < firstRows.size() ? firstRows[row.value].id : 0};
        case Row::Quit: return {3, 0};
        case Row::Resume: open = false; break;
        case Row::Command: return {5, static_cast<int32_t>(row.value)};
        case Row::Link: Enter(row.text); break;
        case Row::Back: Leave(); break;
        default: break;
    }
    return {};
}

// Values are worked in 64 bits so that a stored value at either end of the
// 32-bit range cannot overflow.
void Menu::ChangeFeature(uint64_t index, int step, bool confirm) {
    if (index >= config.features.size()) return;
    const int64_t n = static_cast<int64_t>(config.features[index].choices.size());
    // An on/off feature is switched by confirm alone. Left instead leaves the page, as it does on
    // plain rows, and this comes before the setValue test so that it also works in a read-only
    // menu.
    if (!confirm && n == 0) {
        if (step < 0 && !page.empty()) Leave();
        return;
    }
    const int64_t cur = config.getValue ? config.getValue(index) : 0;
    if (!config.setValue) return;
    if (n == 0) {
        // Whatever is not 0 counts as on, so a stored 5 is switched to 0.
        config.setValue(index, cur == 0 ? 1 : 0);
        return;
    }
    auto allowed = [&](int64_t g) {
        return !config.choiceAllowed || config.choiceAllowed(index, static_cast<int32_t>(g));
    };
    int64_t g;
    // Confirm goes round in a circle. With four choices, value 1 and choice 2 refused, it tries 2
    // and settles on 3; from 3 it wraps to 0. The double remainder also brings a stray stored
    // value into range: 9 gives 10 % 4 = 2, and -6 gives 3.
    if (confirm) {
        // Every candidate lies in 0..n-1 and 0 is always taken: at most n steps.
        g = ((cur + 1) % n + n) % n;
        while (g != 0 && g != cur && !allowed(g)) g = (g + 1) % n;
    } else {
        g = cur + step;
        // Left and Right stop at the ends instead of wrapping. A stored value well out of range,
        // such as 9 with four choices, is therefore written back unchanged, while confirm would
        // bring it in.
        if (g < 0 || g >= n) g = cur;
        // Refused choices are stepped over in the direction of travel. Going down ends at 0 at the
        // latest, which is taken without asking. Going up past the last choice returns to the
        // start: of four choices, value 2 with 3 refused stays 2.
        while (g != 0 && g != cur && !allowed(g)) {
            g += step;
            if (g == n) g = cur;
        }
    }
    config.setValue(index, static_cast<int32_t>(g));
}

// Handles one set of pressed bits, not held ones: a bit passed in again acts again. A closed menu,
// no bits or no rows changes nothing and leaves the message standing.
Menu::Result Menu::Buttons(unsigned bits) {
    if (!open || bits == 0 || rows.empty()) return {};
    message.clear();
    // Back outranks the other bits in the same press. It climbs one page, or closes the menu from
    // the first page.
    if (bits & 0x20) {
        if (!page.empty()) {
            Leave();
        } else {
            open = false;
        }
        return {};
    }
    const int32_t n = static_cast<int32_t>(rows.size());
    // The cursor is a public member, so it is brought into range again before it indexes the rows.
    cursor = std::clamp(cursor, 0, n - 1);
    // Both ends wrap: with five rows, Up from 0 gives (0 + 4) % 5 = 4. The move comes before the
    // action, so Down with confirm acts on the row below, and Up with Down cancels out.
    if (bits & 0x01) cursor = (cursor + n - 1) % n;
    if (bits & 0x02) cursor = (cursor + 1) % n;
    const Row row = rows[static_cast<size_t>(cursor)];  // Enter and Leave rebuild rows
    const bool left = bits & 0x04, right = bits & 0x08, confirm = bits & 0x10;
    const int32_t names = static_cast<int32_t>(config.speedNames.size());

    if (left) {
        switch (row.type) {
            // Slots run from 1 to 9 and wrap: 1 gives (8 % 9) + 1 = 9, and 5 gives (12 % 9) + 1 =
            // 4.
            case Row::Slot: slot = ((slot + 7) % 9) + 1; break;
            case Row::Mute:
                if (config.isMuted && config.setMuted) config.setMuted(!config.isMuted());
                break;
            case Row::Speed:
                if (names == 0) break;
                // Confirm cycles through the speeds even when a direction is pressed with it, so
                // the last goes on to 0. Left alone stops at 0.
                speed = confirm ? (speed + 1) % names : std::clamp(speed - 1, 0, LastSpeed());
                break;
            case Row::Feature: ChangeFeature(row.value, -1, confirm); break;
            // Rows without a value to change: confirm wins over Left, and Left alone goes up a
            // page. On the first page Left does nothing, except that together with Right on a link
            // it opens the page.
            default:
                if (confirm) return Confirm(row);
                if (!page.empty()) {
                    Leave();
                } else if (right && row.type == Row::Link) {
                    Enter(row.text);
                }
                break;
        }
    } else if (right || confirm) {
        switch (row.type) {
            case Row::Slot: slot = (slot % 9) + 1; break;
            case Row::Mute:
                if (config.isMuted && config.setMuted) config.setMuted(!config.isMuted());
                break;
            case Row::Speed:
                if (names == 0) break;
                speed = confirm ? (speed + 1) % names : std::min(speed + 1, LastSpeed());
                break;
            case Row::Feature: ChangeFeature(row.value, +1, confirm); break;
            // Right by itself does no more than open a link; saving, loading and quitting need
            // confirm.
            default:
                if (confirm) return Confirm(row);
                if (row.type == Row::Link) Enter(row.text);
                break;
        }
    }
    return {};
}

// --- Drawing ------------------------------------------------------------------

namespace {

constexpr text::Color kText = text::Color::FromValue(0xFFFFFFFF);
// kOn marks values that are switched on, or a speed away from its default; kDim marks the resting
// state and secondary text.
constexpr text::Color kOn = text::Color::FromValue(0xFF78DC6E);
constexpr text::Color kDim = text::Color::FromValue(0xFFB0A4A0);
constexpr uint32_t kPanel = 0xFF1E1614;

// Each channel of the rectangle becomes base + value * mul / 255, alpha 255.
// Worked byte by byte in 16 bits (v / 255 = (v + 1 + (v >> 8)) >> 8 for v
// below 65535) so that the compiler turns the row into vector code: this is
// the pass over the whole picture in every menu frame.
__attribute__((optimize("tree-vectorize"))) void Tint(uint32_t* pixels, int width, int height, float x0f, float y0f,
                                                      float x1f, float y1f, uint32_t base, uint32_t mul) {
    // The edges are held within the picture, so a panel larger than the picture cannot make the
    // loops write outside it.
    const int x0 = text::ClampToInt(x0f, 0, width), x1 = text::ClampToInt(x1f, 0, width);
    const int y0 = text::ClampToInt(y0f, 0, height), y1 = text::ClampToInt(y1f, 0, height);
    // Must come before count is worked out, because a negative width turned into size_t would be
    // huge.
    if (x0 >= x1) return;
    // One base and one factor serve the four bytes of a pixel. Their sum must not exceed 255 or
    // bright bytes would wrap; 40 with 215 maps 0 to 40 and 255 to 255.
    const uint16_t b16 = static_cast<uint16_t>(base), m16 = static_cast<uint16_t>(mul);
    const size_t count = static_cast<size_t>(x1 - x0);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) + x0;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(row);
        for (size_t i = 0; i < 4 * count; ++i) {
            const uint16_t v = static_cast<uint16_t>(bytes[i] * m16);
            bytes[i] = static_cast<uint8_t>(b16 + ((v + 1 + (v >> 8)) >> 8));
        }
        // The byte loop scales alpha along with the colours, which saves it a special case; this
        // pass then sets alpha back to 255.
        for (size_t i = 0; i < count; ++i) row[i] |= 0xFF000000u;
    }
}

void FillRect(uint32_t* pixels, int width, int height, float x0f, float y0f, float x1f, float y1f, uint32_t value) {
    const int x0 = text::ClampToInt(x0f, 0, width), x1 = text::ClampToInt(x1f, 0, width);
    const int y0 = text::ClampToInt(y0f, 0, height), y1 = text::ClampToInt(y1f, 0, height);
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y) {
        uint32_t* p = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        std::fill(p + x0, p + x1, value);
    }
}

// What Draw shows for one row. An empty value leaves the right-hand side blank.
struct RowTexts {
    std::string label, value;
    text::Color valueColour = kText;
    std::string help;
};

}  // namespace

// Reads values through the callbacks at each call, so a change made elsewhere shows in the next
// frame. Indices are checked because rows can be older than the description; a row that no longer
// matches gets a blank label.
static RowTexts TextsOf(const Menu& menu, const Menu::Row& row) {
    const MenuConfig& c = menu.config;
    RowTexts t;
    switch (row.type) {
        case Menu::Row::SaveState:
            t.label = "Save state";
            t.help = "Keeps the game as it is now in the slot.";
            break;
        case Menu::Row::LoadState:
            t.label = "Load state";
            t.help = "Goes back to the game kept in the slot.";
            break;
        case Menu::Row::Slot:
            t.label = "Slot";
            t.value = std::to_string(menu.slot);
            t.help = "Left/Right: the slot (1-9) that Save state and Load state use.";
            break;
        case Menu::Row::Speed:
            t.label = "Speed";
            if (!c.speedNames.empty()) {
                const int32_t last = static_cast<int32_t>(c.speedNames.size() - 1);
                t.value = c.speedNames[static_cast<size_t>(std::clamp(menu.speed, 0, last))];
            }
            // Speed is coloured by its distance from the default, unlike Mute and features, where
            // being on decides.
            t.valueColour = menu.speed == c.defaultSpeed ? kDim : kOn;
            t.help = c.speedHelp;
            break;
        case Menu::Row::Program:
            if (row.value < menu.firstRows.size()) {
                t.label = menu.firstRows[row.value].label;
                t.help = menu.firstRows[row.value].help;
            }
            break;
        case Menu::Row::Quit:
            t.label = "Quit game";
            t.help = "Closes the game.";
            break;
        case Menu::Row::Command:
            if (row.value < c.commands.size()) {
                t.label = c.commands[row.value].label;
                t.help = c.commands[row.value].help;
            }
            break;
        case Menu::Row::Link: {
            t.label = row.text;
            const MenuPage* record = nullptr;
            for (const MenuPage& p : c.pages) {
                if (p.name == row.text) {
                    record = &p;
                    break;
                }
            }
            int count = 0;
            // A page without a record gets the count; one with a record must ask for it through
            // countOn. Just the features listed directly on the page are counted, so three that
            // are not 0 read "3 on  >".
            if ((record == nullptr || record->countOn) && c.getValue) {
                for (size_t i = 0; i < c.features.size(); ++i)
                    if (c.features[i].page == row.text && c.getValue(i) != 0) ++count;
            }
            if (count > 0) {
                t.value = std::to_string(count) + " on  >";
                t.valueColour = kOn;
            } else {
                t.value = ">";
                t.valueColour = kDim;
            }
            t.help =
                record != nullptr && !record->help.empty() ? record->help : "The page of " + row.text + " choices.";
            break;
        }
        case Menu::Row::Feature: {
            if (row.value >= c.features.size()) break;
            const MenuFeature& f = c.features[row.value];
            t.label = f.label;
            t.help = f.help;
            const int32_t v = c.getValue ? c.getValue(row.value) : 0;
            if (f.choices.empty()) {
                t.value = v != 0 ? "On" : "Off";
            } else {
                const int32_t last = static_cast<int32_t>(f.choices.size() - 1);
                // Clamped for display alone: a stored 9 among four choices shows the fourth, and
                // the stored value stays as it is.
                t.value = f.choices[static_cast<size_t>(std::clamp(v, 0, last))];
            }
            t.valueColour = v != 0 ? kOn : kDim;
            break;
        }
        case Menu::Row::Back: {
            t.label = "Back";
            const std::string parent = menu.Parent(menu.page);
            t.help = parent.empty() ? "To the first page (Left does the same)."
                                    : "To the " + parent + " page (Left does the same).";
            break;
        }
        case Menu::Row::Mute: {
            t.label = "Mute";
            const bool on = c.isMuted && c.isMuted();
            t.value = on ? "On" : "Off";
            t.valueColour = on ? kOn : kDim;
            t.help = "Switches the game's sound off, and on again.";
            break;
        }
        default:
            t.label = "Resume";
            t.help = "Back to the game.";
            break;
    }
    return t;
}

void Menu::Draw(uint32_t* pixels, int width, int height) const {
    if (rows.empty() || pixels == nullptr || width < 1 || height < 1) return;

    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // A whole-number scale: 240 lines give 1 and 1080 give 3. Lengths below are in units of s,
    // with small text 6 wide per character and large text 12.
    const float s = height < 300 ? 1.0f : static_cast<float>(height / 300);
    const float m = 8 * s;
    const float pw = std::min(0.9f * W, 450 * s);
    const float iw = pw - 2 * m;
    // Wraps to the panel's inner width in small characters. A 1920 by 1080 picture has s = 3, pw =
    // 1350 and iw = 1302, so 1302 / 18 gives 72 characters. The floor of 1 keeps a tiny picture
    // from asking for lines of no length.
    auto wrap = [&](const std::string& t) {
        size_t n = iw > 0 ? static_cast<size_t>(iw / (6 * s)) : t.size();
        return text::WrapLines(t, n == 0 ? 1 : n);
    };

    const std::string footer =
        "Up/Down: choose   Left/Right or " + config.confirmName + ": change   " + config.backName + ": close";
    const std::vector<std::string> footerLines = wrap(footer);
    const float Nf = static_cast<float>(footerLines.size());

    std::vector<RowTexts> texts;
    texts.reserve(rows.size());
    // Room is kept for the longest help text among the rows and for the message, with three lines
    // as the least. Otherwise the panel would change height as the cursor moves.
    size_t helpLines = std::max<size_t>(3, wrap(message).size());
    int gaps = 0;
    for (const Row& row : rows) {
        texts.push_back(TextsOf(*this, row));
        helpLines = std::max(helpLines, wrap(texts.back().help).size());
        if (row.gapAbove) ++gaps;
    }
    const float Nh = static_cast<float>(helpLines), G = static_cast<float>(gaps);
    const int count = static_cast<int>(rows.size());

    // Height left for rows, in unscaled units. The 50 is the same title, spacing and three margins
    // that ph adds up as 16 + 6 + 4 + 3 * 8, so the two must change together. With H = 1080, one
    // footer line, three help lines and two gaps: 360 - 90 - 18 = 252.
    const float avail = H / s - (10 * Nf + 10 * Nh + 50) - 9 * G;
    // At 15 units a row, 252 has room for 16. At least one row is shown however small the picture,
    // and the cap keeps the conversion to int in range.
    const int fit = avail / 15 < 1 ? 1 : static_cast<int>(std::min(avail / 15, 1e9f));
    const int vis = std::min(fit, count);
    // Rows share the spare height up to 22 units: ten rows in 252 would get 25.2 and are held to
    // 22, while sixteen get 15.75.
    const float rh = std::clamp(avail / static_cast<float>(vis), 15.0f, 22.0f) * s;
    const float ph =
        16 * s + 6 * s + 4 * s + 3 * m + static_cast<float>(vis) * rh + 9 * s * G + 10 * s * Nh + 10 * s * Nf;
    const float px = (W - pw) / 2, py = (H - ph) / 2;

    // Darken everything the panel does not cover (the panel replaces the rest).
    const int left = text::ClampToInt(px, 0, width), right = text::ClampToInt(px + pw, 0, width);
    const int top = text::ClampToInt(py, 0, height), bottom = text::ClampToInt(py + ph, 0, height);
    if (left < right && top < bottom) {
        // The top and bottom strips span the full width and the side strips fill the height
        // between them. Using the same whole-number edges means no pixel is darkened twice, which
        // would show as a seam.
        Tint(pixels, width, height, 0, 0, W, static_cast<float>(top), 0, 105);
        Tint(pixels, width, height, 0, static_cast<float>(top), static_cast<float>(left), static_cast<float>(bottom), 0,
             105);
        Tint(pixels, width, height, static_cast<float>(right), static_cast<float>(top), W, static_cast<float>(bottom),
             0, 105);
        Tint(pixels, width, height, 0, static_cast<float>(bottom), W, H, 0, 105);
    } else {
        Tint(pixels, width, height, 0, 0, W, H, 0, 105);
    }
    FillRect(pixels, width, height, px, py, px + pw, py + ph, kPanel);
    text::DrawLine(pixels, width, height, px + m, py + m, 2 * s, page.empty() ? std::string("Menu") : page, kText);
    if (fit < count) {
        const std::string where = std::to_string(cursor + 1) + " of " + std::to_string(count);
        text::DrawLine(pixels, width, height, px + m + iw - 6 * s * static_cast<float>(where.size()), py + m + 4 * s, s,
                       where, kDim);
    }

    // Keeps the cursor near the middle, held at both ends. With 20 rows and 10 visible, cursor 12
    // starts at row 7, cursor 2 at row 0 and cursor 18 at row 10.
    const int first = std::min(count - vis, std::max(0, cursor - vis / 2));
    float y = py + m + 22 * s;
    const std::string* chosenHelp = nullptr;
    for (int i = first; i < first + vis; ++i) {
        const Row& row = rows[static_cast<size_t>(i)];
        const RowTexts& t = texts[static_cast<size_t>(i)];
        // The first visible row has nothing above it to be parted from, so its gap is left out
        // when the list is scrolled.
        if (row.gapAbove && i != first) {
            Tint(pixels, width, height, px + m, y + 4 * s, px + m + iw, y + 5 * s, 70, 185);
            y += 9 * s;
        }
        if (i == cursor) {
            Tint(pixels, width, height, px + m / 2, y, px + m / 2 + pw - m, y + rh, 40, 215);
            chosenHelp = &t.help;
        }
        const float labelY = y + (rh - 14 * s) / 2;
        text::DrawLine(pixels, width, height, px + m, labelY, 2 * s, t.label, kText);
        if (!t.value.empty()) {
            const float right = px + m + iw;
            // What the label leaves over, less a small space. It can be negative for a long label,
            // in which case the value ends up cut short below.
            const float room = iw - 12 * s * static_cast<float>(t.label.size()) - 6 * s;
            const float len = static_cast<float>(t.value.size());
            // Large text if it fits, then small, then small and cut, right-aligned in each case.
            if (12 * s * len <= room) {
                text::DrawLine(pixels, width, height, right - 12 * s * len, labelY, 2 * s, t.value, t.valueColour);
            } else {
                std::string v = t.value;
                // The 2 keeps room for the dots. At s = 1 with 60 free, a value of 14 characters
                // needs 84, so it is cut to 8 and the dots make it exactly 60. One character is
                // kept even when there is no room.
                if (6 * s * len > room) {
                    while (v.size() > 1 && 6 * s * static_cast<float>(v.size() + 2) > room) v.pop_back();
                    v += "..";
                }
                text::DrawLine(pixels, width, height, right - 6 * s * static_cast<float>(v.size()), labelY + 4 * s, s,
                               v, t.valueColour);
            }
        }
        y += rh;
    }

    const float ty = y + m;
    // A message takes the place of the chosen row's help until a press clears it.
    const bool showMessage = !message.empty();
    const std::vector<std::string> lines = showMessage             ? wrap(message)
                                           : chosenHelp != nullptr ? wrap(*chosenHelp)
                                                                   : std::vector<std::string>{};
    for (size_t j = 0; j < lines.size(); ++j)
        text::DrawLine(pixels, width, height, px + m, ty + 10 * s * static_cast<float>(j), s, lines[j],
                       showMessage ? kText : kDim);
    // Placed by the reserved Nh lines rather than those just drawn, so the footer stays still when
    // a shorter help text is shown.
    for (size_t j = 0; j < footerLines.size(); ++j)
        text::DrawLine(pixels, width, height, px + m, ty + 10 * s * Nh + 4 * s + 10 * s * static_cast<float>(j), s,
                       footerLines[j], kDim);
}

}  // namespace recomp

// --- The port's menu ----------------------------------------------------------

namespace port {

void Menu::Configure(bool states) {
    configured = true;
    using recomp::MenuRow;
    // No pages or commands are filled in. Feature pages therefore have no record, hang directly
    // under the first page, and show how many of their features are on.
    recomp::MenuConfig c;
    auto row = [](int32_t kind) { return MenuRow{kind, 0, {}, {}}; };
    // The ids 1 and 2 of the Program rows come back in the Result and are told apart in ActionOf,
    // so the two places must agree.
    if (states) {
        c.groups = {
            {row(MenuRow::SaveState), row(MenuRow::LoadState), row(MenuRow::Slot)},
            {row(MenuRow::Links),
             row(MenuRow::Speed),
             row(MenuRow::Mute),
             {MenuRow::Program, 1, "Set reset point",
              "Keeps the game as it is now as the point to practise from (F2)."},
             {MenuRow::Program, 2, "Go to reset point",
              "Goes back to the reset point (F3, or the right stick's click)."}},
            {row(MenuRow::Quit), row(MenuRow::Resume)},
        };
    } else {
        c.groups = {
            {row(MenuRow::Links), row(MenuRow::Speed), row(MenuRow::Mute)},
            {row(MenuRow::Quit), row(MenuRow::Resume)},
        };
    }
    // Features are copied in registry order without leaving one out, because getValue and setValue
    // use the same index on the registry itself. Filtering or sorting here would make rows change
    // the wrong setting.
    for (const morvane::GameFeature& f : morvane::TheGame().features) {
        recomp::MenuFeature mf{f.group, f.label, f.description, {}};
        for (const char* choice : f.choices) mf.choices.emplace_back(choice);
        c.features.push_back(std::move(mf));
    }
    c.getValue = [](uint64_t i) -> int32_t {
        const auto& features = morvane::TheGame().features;
        return i < features.size() ? morvane::FeatureSetting(features[i].key) : 0;
    };
    c.setValue = [](uint64_t i, int32_t v) {
        const auto& features = morvane::TheGame().features;
        if (i < features.size()) morvane::SetFeatureValue(features[i].key, v);
    };
    for (const char* name : kSpeedNames) c.speedNames.emplace_back(name);
    c.defaultSpeed = 0;
    c.speedHelp = "Left/Right: how fast the game runs (- and = keys). F4 stops it and F8 goes on a frame at a time.";
    c.isMuted = [this] { return muted; };
    c.setMuted = [this](bool v) { muted = v; };
    c.confirmName = "Enter or A";
    c.backName = "Esc";
    menu.Configure(std::move(c));
}

void Menu::Open(bool states) {
    Configure(states);
    menu.Open();
}

namespace {

// Code 4 with an id other than 1 means going to the reset point, so a further Program row would
// need its own case here.
Menu::Action ActionOf(recomp::Menu::Result r) {
    switch (r.code) {
        case 1: return Menu::Action::SaveState;
        case 2: return Menu::Action::LoadState;
        case 3: return Menu::Action::Quit;
        case 4: return r.id == 1 ? Menu::Action::SetResetPoint : Menu::Action::GoToResetPoint;
        default: return Menu::Action::None;
    }
}

}  // namespace

Menu::Action Menu::Press(unsigned bits) {
    return ActionOf(menu.Buttons(bits));
}

Menu::Action Menu::Buttons(uint16_t pad) {
    // The top four bits of the pad word are up, down, left and right from bit 12 upwards, the
    // order the model expects: 0x1000 becomes 0x01 and 0x8000 becomes 0x08. The back bit is not
    // produced, so a pad closes the menu through Resume.
    unsigned bits = (pad >> 12) & 0xF;
    if (pad & 0x0F00) bits |= 0x10;  // Start, A, C or B
    // The model returns early when it gets no bits, so a button without a menu meaning has to
    // clear the message here.
    if (pad != 0 && bits == 0 && menu.open) menu.message.clear();
    return ActionOf(menu.Buttons(bits));
}

// The range check covers the unset -1 as well, which reads as full speed.
int Menu::Speed() const {
    return menu.speed >= 0 && menu.speed <= 2 ? kSpeeds[menu.speed] : 100;
}

void Menu::SetSpeed(int percent) {
    // Without a description there are no speed names, and the model would clamp every choice to 0.
    if (!configured) Configure(true);
    // Picks the highest listed speed that is not above the request: 75 gives 50% and 49 gives 25%.
    // Requests under 25 also get 25%.
    menu.SetSpeed(percent >= 100 ? 0 : percent < 50 ? 2 : 1);
}

}  // namespace port
