/*
 * Draws the launcher's controls on Dear ImGui's draw lists and keeps their look in globals: scale,
 * theme, fonts and one animated value per id. A clickable control reserves its box at the cursor,
 * gets hover and click from press(), eases its colours with animate(), and paints itself and its
 * focus ring. begin_frame() has to run before the controls of a frame, as it sets the time step
 * and clears the focus request. animating() then tells whether another frame is needed. A theme
 * change reaches Dear ImGui's own style only through apply_style().
 */
#include "launcher/ui.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "launcher/fonts.h"

namespace ui {

namespace {

// Turns 0xRRGGBB into Dear ImGui's order with red in the lowest byte: 0xFF4F9A at full alpha
// becomes 0xFF9A4FFF.
constexpr unsigned rgb(unsigned v, unsigned a = 255) {
    return ((v >> 16) & 0xff) | (v & 0xff00) | ((v & 0xff) << 16) | (a << 24);
}

float g_scale = 1.0f;
bool g_dark = false;
ImFont* g_fonts[2] = {nullptr, nullptr};
// Current value of each animation by id. Entries stay, so an item that was hidden for a while goes
// on from its last value.
std::unordered_map<unsigned, float> g_values;
int g_frames = 0;
// Taken by the next item that can hold the focus, and dropped at the next begin_frame() if none
// came.
bool g_focus_next = false;
bool g_animating = false;
float g_delta = 0.0f;

constexpr float kPi = 3.14159265358979f;

ImFont* face(Font f) {
    return g_fonts[f == 1 ? 1 : 0];
}

ImVec2 rounded(ImVec2 v) {
    return ImVec2(std::round(v.x), std::round(v.y));
}

struct Behaviour {
    bool added = false, hovered = false, held = false, pressed = false;
};

// Reserves and adds the item, then the shared press logic.
Behaviour press(ImGuiID id, const ImRect& box, bool enabled, bool focusable) {
    Behaviour b;
    ImGui::ItemSize(box.GetSize());
    // The flag must be set while the item is added, which is when Dear ImGui registers it for
    // navigation.
    if (!focusable) ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    b.added = ImGui::ItemAdd(box, id);
    if (!focusable) ImGui::PopItemFlag();
    // A clipped item has its space reserved but gets no input; callers stop here too, and a
    // waiting focus request passes on to the next visible item.
    if (!b.added) return b;
    if (g_focus_next && focusable) {
        g_focus_next = false;
        focus_item();
    }
    b.pressed = ImGui::ButtonBehavior(box, id, &b.hovered, &b.held);
    if (!enabled) b.hovered = b.held = b.pressed = false;
    if (b.hovered && !GImGui->NavHighlightItemUnderNav) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return b;
}

// Reads the last added item to learn whether it has the focus, so it must be called before another
// item is added.
void ring(const ImRect& item, float r, bool outside) {
    ImGuiContext& g = *GImGui;
    if (g.NavId == 0 || g.NavId != g.LastItemData.ID || !g.NavCursorVisible) return;
    if (g.LastItemData.ItemFlags & ImGuiItemFlags_NoNav) return;
    // At scale 1 the line is 3 thick, as 2.5 rounds up; the offset below becomes 4 outside the
    // item or -2 inside it.
    const float t = std::max(2.0f, px(2.5f));
    const ImRect box(ImFloor(item.Min), ImFloor(item.Max));  // items below text can sit between pixels
    // Whole-pixel offsets and no feathered edge: the ring then covers whole
    // pixels, which every renderer draws alike (feathered or half-pixel edges
    // come out differently from one renderer to the next).
    const float o = std::floor(outside ? t / 2 + px(3) : -t / 2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Room for the line beyond the box; the clip is still cut to the one already in force, so a
    // ring does not leave a scrolled list.
    const float reach = std::ceil(o + t);
    list->PushClipRect(ImVec2(box.Min.x - reach, box.Min.y - reach), ImVec2(box.Max.x + reach, box.Max.y + reach),
                       true);
    const ImDrawListFlags flags = list->Flags;
    list->Flags &= ~ImDrawListFlags_AntiAliasedLines;
    list->AddRect(ImVec2(box.Min.x - o, box.Min.y - o), ImVec2(box.Max.x + o, box.Max.y + o), palette().accent,
                  std::max(0.0f, r + o), 0, t);
    list->Flags = flags;
    list->PopClipRect();
}

void draw_text(ImDrawList* list, ImVec2 at, Font f, float size, unsigned colour, const char* text,
               const ImVec4* clip = nullptr) {
    list->AddText(face(f), px(size), at, colour, text, nullptr, 0.0f, clip);
}

ImVec2 measure(const char* text, Font f, float size) {
    ImFont* font = face(f);
    if (!font) return ImVec2(0, 0);
    ImVec2 s = font->CalcTextSizeA(px(size), FLT_MAX, 0.0f, text);
    s.x = std::trunc(s.x + 0.99999f);  // whole pixels, as Dear ImGui's own measure
    return s;
}

// Walks back over continuation bytes, never before `lo`.
std::size_t start_of_point(const std::string& s, std::size_t i, std::size_t lo) {
    while (i > lo && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

// Paints the box, the icon and the clear cross itself and lays Dear ImGui's text input, made
// transparent, inside. The cursor finally goes back to the corner so that the layout sees one item
// of the box's size.
bool input_box(const char* label, char* buffer, size_t size, const char* hint, float width, bool search) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Palette& p = palette();
    const float h = px(36), w = px(width);
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    const ImRect box(corner, ImVec2(corner.x + w, corner.y + h));
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImGui::PushID(label);
    // Built from the same id stack as the input further down, so the box can know that the input
    // is active before it is drawn.
    const ImGuiID input_id = window->GetID("##input");
    ImGui::PopID();
    const bool active = GImGui->ActiveId == input_id;
    const float hover = animate(id + 1, active || ImGui::IsMouseHoveringRect(box.Min, box.Max) ? 1.0f : 0.0f, 22);
    list->AddRectFilled(box.Min, box.Max, mix(p.control, p.control_hover, hover), px(10));
    if (search) {
        const ImVec2 c(corner.x + px(19), corner.y + h / 2 - px(1));
        list->AddCircle(c, px(5), p.secondary, 0, px(1.6f));
        list->AddLine(ImVec2(c.x + px(3.6f), c.y + px(3.6f)), ImVec2(c.x + px(7.5f), c.y + px(7.5f)), p.secondary,
                      px(1.8f));
    }
    if (active && ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) ImGui::ClearActiveID();
    const float left = search ? px(34) : px(12);
    const float font_h = px(14);
    ImGui::SetCursorScreenPos(ImVec2(corner.x + left, corner.y + std::round((h - font_h) / 2)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0u);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, p.tertiary);
    ImGui::PushStyleColor(ImGuiCol_Text, p.text);
    ImGui::PushStyleColor(ImGuiCol_NavCursor, 0u);
    ImGui::PushFont(face(0), 14);
    ImGui::SetNextItemWidth(w - (search ? px(70) : px(24)));
    ImGui::PushID(label);
    // This field bypasses press(), so it takes the focus request itself.
    if (g_focus_next) {
        g_focus_next = false;
        ImGui::SetKeyboardFocusHere();
    }
    bool changed = ImGui::InputTextWithHint("##input", hint, buffer, size,
                                            search ? ImGuiInputTextFlags_EscapeClearsAll : ImGuiInputTextFlags_None);
    ImGui::PopID();
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
    ring(box, px(10), true);
    // The cross exists only while there is text and is left out of keyboard and gamepad
    // navigation. Emptying the buffer reports a change just as typing does, so the caller can
    // treat both alike.
    if (search && buffer[0] != 0) {
        const ImRect clear(ImVec2(box.Max.x - px(34), box.Min.y), box.Max);
        ImGui::SetCursorScreenPos(clear.Min);
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        ImGui::ItemAdd(clear, id + 2);
        ImGui::PopItemFlag();
        bool hovered = false, held = false;
        if (ImGui::ButtonBehavior(clear, id + 2, &hovered, &held)) {
            buffer[0] = 0;
            changed = true;
        }
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        cross_mark(clear.GetCenter(), px(10), hovered ? p.text : p.secondary);
    }
    ImGui::SetCursorScreenPos(corner);
    ImGui::ItemSize(box.GetSize());
    return changed;
}

}  // namespace

// Filled by position: the order must match the fields of Palette, in both themes.
const Palette kDark = {rgb(0x121214), rgb(0x1A1A1D), rgb(0x1C1C1F),     rgb(0xF5F5F7), rgb(0xA1A1A6),
                       rgb(0x636366), rgb(0x2C2C30), rgb(0x26262A),     rgb(0x303035), rgb(0x3A3A40),
                       rgb(0xF5F5F7), rgb(0xFFFFFF), rgb(0x121214),     rgb(0xFF4F9A), rgb(0xFF4F9A, 40),
                       rgb(0xFF453A), rgb(0x30D158), rgb(0x000000, 128)};
const Palette kLight = {rgb(0xFFFFFF), rgb(0xF5F5F7), rgb(0xF5F5F7),    rgb(0x1D1D1F), rgb(0x6E6E73),
                        rgb(0xAEAEB2), rgb(0xE5E5EA), rgb(0xEDEDF0),    rgb(0xE3E3E8), rgb(0xD6D6DC),
                        rgb(0x1D1D1F), rgb(0x3A3A3C), rgb(0xFFFFFF),    rgb(0xE0287D), rgb(0xE0287D, 36),
                        rgb(0xD70015), rgb(0x248A3D), rgb(0x000000, 72)};

void set_dark(bool dark) {
    g_dark = dark;
}

const Palette& palette() {
    return g_dark ? kDark : kLight;
}

float scale() {
    return g_scale;
}

// Rounds to whole pixels, so sums can differ: at scale 1.25 px(2) + px(2) is 6 but px(4) is 5.
// Compute a width from the same pieces that are drawn.
float px(float v) {
    return std::round(v * g_scale);
}

// Starts from a fresh style on each call. ScaleAllSizes multiplies what is there, so scaling the
// current style again would add up: 2 and then 2 would give 4.
void apply_style(float s) {
    g_scale = s;
    ImGuiStyle style;
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildBorderSize = 0;
    style.PopupRounding = 12;
    style.PopupBorderSize = 1;
    style.FramePadding = ImVec2(0, 0);
    style.FrameRounding = 10;
    style.ItemSpacing = ImVec2(0, 0);
    style.ItemInnerSpacing = ImVec2(0, 0);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 5;
    style.GrabMinSize = 32;
    // Thick lines as geometry, not from the atlas texture: renderers sample
    // that texture differently, geometry they all draw alike.
    style.AntiAliasedLinesUseTex = false;
    style.ScaleAllSizes(s);
    // Set after the scaling and left unscaled: FontScaleDpi scales the text, which is why PushFont
    // is given plain sizes while the draw list gets px(size).
    style.FontSizeBase = 14;
    style.FontScaleDpi = s;
    const Palette& p = palette();
    auto set = [&](ImGuiCol c, unsigned v) { style.Colors[c] = ImGui::ColorConvertU32ToFloat4(v); };
    set(ImGuiCol_Text, g_dark ? rgb(0xF5F5F7) : rgb(0x1D1D1F));
    set(ImGuiCol_WindowBg, p.background);
    set(ImGuiCol_ChildBg, 0u);
    set(ImGuiCol_PopupBg, g_dark ? rgb(0x242428) : rgb(0xFFFFFF));
    set(ImGuiCol_Border, p.line);
    set(ImGuiCol_ScrollbarBg, 0u);
    set(ImGuiCol_ScrollbarGrab, fade(p.tertiary, 0.55f));
    set(ImGuiCol_ScrollbarGrabHovered, p.tertiary);
    set(ImGuiCol_ScrollbarGrabActive, p.secondary);
    set(ImGuiCol_NavCursor, p.accent);
    set(ImGuiCol_TextSelectedBg, p.accent_tint);
    set(ImGuiCol_ModalWindowDimBg, p.dim);
    ImGui::GetStyle() = style;
}

// Clearing the atlas ends the fonts it held, so pointers from an earlier font() call are no longer
// valid after this.
void load_fonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    const char* names[2] = {"font_regular", "font_semibold"};
    for (int i = 0; i < 2; ++i) {
        const Blob b = blob(names[i]);
        ImFontConfig config;
        // The atlas would otherwise free the bytes, which it does not own; they have to outlive
        // it.
        config.FontDataOwnedByAtlas = false;
        config.OversampleH = 2;
        config.OversampleV = 2;
        g_fonts[i] = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(b.data), int(b.size), 14.0f, &config);
    }
}

ImFont* font(Font f) {
    return face(f);
}

// The step is capped at 0.1 seconds so that animations do not jump to their end after a pause.
// Frames asked for earlier count as animating for this one, then one is used up.
void begin_frame(float seconds) {
    g_focus_next = false;
    g_animating = g_frames > 0;
    g_delta = std::min(seconds, 0.1f);
    if (g_frames > 0) --g_frames;
}

bool animating() {
    return g_animating || g_frames > 0;
}

// Takes the larger count, not the sum: asking for 2 and then 3 gives 3.
void request_frames(int n) {
    g_frames = std::max(g_frames, n);
}

// Moves the stored value towards `target` by a share that depends on elapsed time, not on the
// number of frames. At speed 22 and 1/60 second the share is about 0.31, so 0 becomes 0.31 on the
// way to 1. An id seen for the first time starts at its target and does not move; a difference
// under 0.002 snaps, which lets the drawing come to rest.
float animate(unsigned id, float target, float speed) {
    auto [it, fresh] = g_values.try_emplace(id, target);
    if (fresh) return target;
    float& v = it->second;
    v = v + (target - v) * (1.0f - std::exp(-speed * g_delta));
    if (std::fabs(target - v) < 0.002f) {
        v = target;
        return target;
    }
    g_animating = true;
    return v;
}

// Puts the value in place without easing; the next animate() goes on from here.
void set_value(unsigned id, float value) {
    g_values[id] = value;
    g_animating = true;
}

float ease_out(float t) {
    const float c = std::clamp(t, 0.0f, 1.0f);
    const float u = 1.0f - c;
    return 1.0f - u * u * u;
}

// Alpha is blended as well, so a transparent colour fades in rather than turning up at once.
unsigned mix(unsigned a, unsigned b, float t) {
    const ImVec4 x = ImGui::ColorConvertU32ToFloat4(a), y = ImGui::ColorConvertU32ToFloat4(b);
    return ImGui::ColorConvertFloat4ToU32(
        ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t));
}

unsigned fade(unsigned colour, float f) {
    ImVec4 x = ImGui::ColorConvertU32ToFloat4(colour);
    x.w *= f;
    return ImGui::ColorConvertFloat4ToU32(x);
}

// Acts on the item added last in the current window, so it has to follow that item directly.
void focus_item() {
    ImGuiContext& g = *GImGui;
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    show_focus();
}

void focus_next_item() {
    g_focus_next = true;
}

// Both flags are needed: one draws the ring, the other lets the focused item be highlighted in
// place of the one under the mouse.
void show_focus() {
    ImGuiContext& g = *GImGui;
    g.NavCursorVisible = true;
    g.NavHighlightItemUnderNav = true;
}

bool focus_shown() {
    return GImGui->NavCursorVisible;
}

bool gamepad_in_use() {
    return GImGui->NavCursorVisible && GImGui->NavInputSource == ImGuiInputSource_Gamepad;
}

// `size` is unscaled but `wrap` is in pixels, counted from the cursor; 0 means no wrapping, only
// the text's own line breaks.
void text(const char* text, Font f, float size, unsigned colour, float wrap) {
    ImGui::PushFont(face(f), size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

ImVec2 text_size(const char* text, Font f, float size, float wrap) {
    ImGui::PushFont(face(f), size);
    const ImVec2 s = ImGui::CalcTextSize(text, nullptr, false, wrap > 0 ? wrap : -1.0f);
    ImGui::PopFont();
    return s;
}

void gap(float h) {
    ImGui::Dummy(ImVec2(0, px(h)));
}

// Shortens from the end by whole characters until text and ellipsis fit. When not even one
// character fits, the ellipsis alone is returned, whatever its width.
std::string fit_end(const std::string& s, Font f, float size, float width) {
    if (measure(s.c_str(), f, size).x <= width) return s;
    std::size_t cut = s.size();
    while (cut > 0) {
        // Steps to the start of the last kept character: for "a" plus a two-byte letter, 3 goes to
        // 1, not to 2, which would split the letter.
        cut = start_of_point(s, cut - 1, 0);
        std::string candidate = s.substr(0, cut) + "\xE2\x80\xA6";
        if (measure(candidate.c_str(), f, size).x <= width) return candidate;
    }
    return "\xE2\x80\xA6";
}

// Keeps the end of the text: "abcd" becomes an ellipsis and "bcd", then "cd", until it fits.
std::string fit_start(const std::string& s, Font f, float size, float width) {
    if (measure(s.c_str(), f, size).x <= width) return s;
    std::size_t cut = 0;
    while (cut < s.size()) {
        ++cut;
        while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
        if (cut >= s.size()) break;
        std::string candidate = "\xE2\x80\xA6" + s.substr(cut);
        if (measure(candidate.c_str(), f, size).x <= width) return candidate;
    }
    return "\xE2\x80\xA6";
}

// Text after "##" in the label belongs to the id but is not shown. The width grows to the text
// plus 40 when the given one is too small, so the button can be wider than asked.
bool button(const char* label, Kind kind, float width, bool enabled, float height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Palette& p = palette();
    const float size = height >= 44 ? 16.0f : 14.0f;
    const char* end = ImGui::FindRenderedTextEnd(label);
    const std::string shown(label, end);
    const ImVec2 ts = measure(shown.c_str(), 1, size);
    const float h = px(height), w = std::max(px(width), px(40) + ts.x);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + w, at.y + h));
    const Behaviour b = press(id, box, enabled, enabled);
    if (!b.added) return false;
    const float hover = animate(id + 1, b.hovered ? 1.0f : 0.0f, 22);
    const float down = animate(id + 2, b.held ? 1.0f : 0.0f, 30);
    unsigned fill = 0, ink = p.text;
    bool filled = true;
    switch (kind) {
        case Primary:
            fill = mix(p.strong, p.strong_hover, hover);
            ink = p.on_strong;
            break;
        case Secondary: fill = mix(p.control, p.control_hover, hover); break;
        case Plain: fill = fade(p.control, hover); break;
        default: filled = false; break;
    }
    if (!enabled) {
        fill = fade(fill, 0.4f);
        ink = fade(ink, 0.4f);
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (filled) {
        // While held, the shape shrinks by 1.5 percent at each side: 1.5 pixels for a width of
        // 100. Text, click area and ring keep their size.
        const ImVec2 g(w * 0.015f * down, h * 0.015f * down);
        const ImRect r(ImVec2(box.Min.x + g.x, box.Min.y + g.y), ImVec2(box.Max.x - g.x, box.Max.y - g.y));
        list->AddRectFilled(r.Min, r.Max, fill, r.GetHeight() / 2);
    }
    draw_text(list, rounded(ImVec2(box.Min.x + (w - ts.x) / 2, box.Min.y + (h - ts.y) / 2)), 1, size, ink,
              shown.c_str());
    ring(box, h / 2, true);
    return b.pressed;
}

// Shows `on` but does not change it; the caller flips its value when true comes back.
bool toggle(const char* label, bool on) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Palette& p = palette();
    const float w = px(42), h = px(24);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + w, at.y + h));
    const Behaviour b = press(id, box, true, true);
    if (!b.added) return false;
    const float v = ease_out(animate(id + 1, on ? 1.0f : 0.0f, 18));
    const float hover = animate(id + 2, b.hovered ? 1.0f : 0.0f, 22);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(box.Min, box.Max, mix(mix(p.track, p.tertiary, 0.35f * hover), p.strong, v), h / 2);
    const float r = h / 2 - px(2);
    const ImVec2 c(box.Min.x + h / 2 + (w - h) * v, box.Min.y + h / 2);
    list->AddCircleFilled(ImVec2(c.x, c.y + px(1)), r, rgb(0, 30), 32);
    const unsigned knob = g_dark ? p.text : rgb(0xFFFFFF);
    list->AddCircleFilled(c, r, mix(knob, p.background, v), 32);
    ring(box, h / 2, true);
    return b.pressed;
}

bool search_box(const char* label, char* buffer, size_t size, const char* hint, float width) {
    return input_box(label, buffer, size, hint, width, true);
}

bool text_field(const char* label, char* buffer, size_t size, const char* hint, float width) {
    return input_box(label, buffer, size, hint, width, false);
}

// Draws no background for the selected row; App::sidebar() paints a moving one beneath. `arrow` is
// -1 for none, 0 for folded and 1 for open.
bool nav_item(const char* label, bool selected, float width, bool focusable, float indent, int arrow) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Palette& p = palette();
    const float h = px(36), w = px(width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + w, at.y + h));
    const Behaviour b = press(id, box, true, focusable);
    if (!b.added) return false;
    const float hover = animate(id + 1, b.hovered && !selected ? 1.0f : 0.0f, 22);
    const float sel = animate(id + 2, selected ? 1.0f : 0.0f, 18);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (hover > 0) list->AddRectFilled(box.Min, box.Max, fade(p.control, 0.6f * hover), px(10));
    const float a = arrow >= 0 ? px(22) : 0;
    const Font f = sel > 0.5f ? 1 : 0;
    const std::string shown(label, ImGui::FindRenderedTextEnd(label));
    // At scale 1 and width 180 with indent 14 and an arrow, 180 - 16 - 14 - 22 leaves 128 for the
    // text.
    const std::string fitted = fit_end(shown, f, 14, w - px(16) - px(indent) - a);
    const ImVec2 ts = measure(fitted.c_str(), f, 14);
    draw_text(list, rounded(ImVec2(box.Min.x + px(14) + px(indent), box.Min.y + (h - ts.y) / 2)), f, 14,
              mix(p.secondary, p.text, sel), fitted.c_str());
    if (arrow >= 0) {
        // A quarter turn: 0 points right and 1 points down, with the steps between drawn while the
        // value eases.
        const float angle = animate(id + 3, float(arrow), 18) * kPi / 2;
        const float k = px(3.5f), cs = std::cos(angle), sn = std::sin(angle);
        const ImVec2 c(box.Max.x - px(18), box.Min.y + h / 2);
        auto put = [&](float x, float y) { return ImVec2(c.x + x * cs - y * sn, c.y + x * sn + y * cs); };
        const ImVec2 pts[3] = {put(-k / 2, -k), put(k / 2, 0), put(-k / 2, k)};
        const unsigned ink = mix(p.tertiary, p.secondary, sel);
        const float t = std::max(1.0f, px(1.5f));
        list->AddLine(pts[0], pts[1], ink, t);
        list->AddLine(pts[1], pts[2], ink, t);
    }
    ring(box, px(10), false);
    return b.pressed;
}

bool list_item(const char* label, bool selected, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Palette& p = palette();
    const float h = px(34), w = px(width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + w, at.y + h));
    const Behaviour b = press(id, box, true, true);
    if (!b.added) return false;
    const float hover = animate(id + 1, b.hovered ? 1.0f : 0.0f, 22);
    const float sel = animate(id + 2, selected ? 1.0f : 0.0f, 18);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(box.Min, box.Max, mix(fade(p.control, 0.7f * hover), p.control_hover, sel), px(8));
    const Font f = selected ? 1 : 0;
    const std::string shown(label, ImGui::FindRenderedTextEnd(label));
    const ImVec2 ts = measure(shown.c_str(), f, 14);
    draw_text(list, rounded(ImVec2(box.Min.x + px(12), box.Min.y + (h - ts.y) / 2)), f, 14, p.text, shown.c_str());
    ring(box, px(8), false);
    return b.pressed;
}

// While capturing, presses are ignored but the chip keeps its place in navigation. `rect` is set
// before the clipping check, so the caller has the box even for a chip scrolled out of view.
bool key_chip(const char* label, const char* text, bool capturing, float width, ImRect& rect) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Palette& p = palette();
    const float h = px(34), w = px(width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + w, at.y + h));
    rect = box;
    const Behaviour b = press(id, box, !capturing, true);
    if (!b.added) return false;
    const float hover = animate(id + 1, b.hovered ? 1.0f : 0.0f, 22);
    const float cap = animate(id + 2, capturing ? 1.0f : 0.0f, 20);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(box.Min, box.Max, mix(mix(p.control, p.control_hover, hover), p.accent_tint, cap), px(10));
    if (cap > 0.01f) list->AddRect(box.Min, box.Max, fade(p.accent, cap), px(10), 0, px(1.5f));
    const ImVec2 ts = measure(text, 0, 13);
    const ImVec4 clip(box.Min.x, box.Min.y, box.Max.x - px(8), box.Max.y);
    draw_text(list, rounded(ImVec2(box.Min.x + px(12), box.Min.y + (h - ts.y) / 2)), 0, 13,
              capturing ? p.accent : p.text, text, &clip);
    ring(box, px(10), true);
    return b.pressed;
}

// Only reserves space: no item is added, so it can take neither focus nor click. The width in
// pixels is returned for placing what follows.
float keycap(const char* text) {
    const Palette& p = palette();
    const ImVec2 ts = measure(text, 1, 11.5f);
    const float h = px(24), w = std::max(px(30), px(14) + ts.x);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(w, h));
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(at, ImVec2(at.x + w, at.y + h), p.control, px(6));
    list->AddLine(ImVec2(at.x + px(3), at.y + h - px(0.5f)), ImVec2(at.x + w - px(3), at.y + h - px(0.5f)), p.line,
                  px(1.5f));
    draw_text(list, rounded(ImVec2(at.x + (w - ts.x) / 2, at.y + (h - ts.y) / 2)), 1, 11.5f, p.text, text);
    return w;
}

// True on a pick, even of the entry already chosen. An `index` outside the list shows an empty
// field and is left as it is until a pick.
bool dropdown(const char* label, const std::vector<std::string>& choices, int& index, float width) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID(label);
    const Palette& p = palette();
    const float h = px(36), w = px(width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + w, at.y + h));
    const ImGuiID popup = id + 7;
    const Behaviour b = press(id, box, true, true);
    if (!b.added) return false;
    const bool open = ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None);
    const float hover = animate(id + 1, b.hovered || open ? 1.0f : 0.0f, 22);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(box.Min, box.Max, mix(p.control, p.control_hover, hover), px(10));
    const char* current = index >= 0 && std::size_t(index) < choices.size() ? choices[index].c_str() : "";
    const ImVec2 ts = measure(current, 0, 14);
    draw_text(list, rounded(ImVec2(box.Min.x + px(14), box.Min.y + (h - ts.y) / 2)), 0, 14, p.text, current);
    chevron(ImVec2(box.Max.x - px(18), box.Min.y + h / 2), px(8), p.secondary, true);
    ring(box, px(10), true);
    if (b.pressed) {
        ImGui::OpenPopupEx(popup);
        // Restarts the fade. Without it animate() would find the finished value, or start a new
        // one at its target, and nothing would fade.
        g_values[id + 8] = 0.0f;
    }
    bool picked = false;
    ImGui::SetNextWindowPos(ImVec2(box.Min.x, box.Max.y + px(6)));
    ImGui::SetNextWindowSizeConstraints(ImVec2(w, 0), ImVec2(w, px(320)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(6), px(6)));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            ImGui::PushID(int(i));
            if (list_item(choices[i].c_str(), int(i) == index, width - 12)) {
                index = int(i);
                picked = true;
                ImGui::CloseCurrentPopup();
            }
            if (int(i) == index) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        const float t = ease_out(animate(id + 8, 1.0f, 20));
        if (t < 1.0f) {
            ImGuiWindow* pw = ImGui::GetCurrentWindow();
            // Fades the list in by laying the popup's background over it, opaque at first and gone
            // at 1.
            ImGui::GetForegroundDrawList(pw->Viewport)
                ->AddRectFilled(pw->Pos, ImVec2(pw->Pos.x + pw->Size.x, pw->Pos.y + pw->Size.y),
                                fade(ImGui::GetColorU32(ImGuiCol_PopupBg), 1.0f - t), ImGui::GetStyle().PopupRounding);
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    return picked;
}

void progress_bar(unsigned id, float fraction, float width, float height) {
    const Palette& p = palette();
    const float w = px(width), h = px(height);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect box(at, ImVec2(at.x + w, at.y + h));
    ImGui::ItemSize(box.GetSize());
    ImGui::ItemAdd(box, 0);
    const float shown = animate(id, std::clamp(fraction, 0.0f, 1.0f), 6);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(box.Min, box.Max, p.control, h / 2);
    // At least as long as it is high, so the rounded ends keep their shape: 1 percent of 200 is 2,
    // drawn as 8 at a height of 8.
    if (shown > 0.001f)
        list->AddRectFilled(box.Min, ImVec2(box.Min.x + std::max(shown * w, h), box.Max.y), p.accent, h / 2);
}

void spinner(ImVec2 c, float radius, unsigned colour) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float t = float(ImGui::GetTime());
    list->PathArcTo(c, radius, 5.5f * t, 5.5f * t + 4.2f, 24);
    list->PathStroke(colour, 0, px(1.8f));
    // The arc is computed from the clock, not through animate(), so it has to ask for further
    // frames itself.
    g_animating = true;
}

void check_mark(ImVec2 c, float s, unsigned colour) {
    const ImVec2 pts[3] = {ImVec2(c.x - s / 2, c.y), ImVec2(c.x - 0.15f * s, c.y + 0.325f * s),
                           ImVec2(c.x + s / 2, c.y - 0.3f * s)};
    ImGui::GetWindowDrawList()->AddPolyline(pts, 3, colour, 0, px(1.8f));
}

void cross_mark(ImVec2 c, float s, unsigned colour) {
    const float a = 0.45f * s;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddLine(ImVec2(c.x - a, c.y - a), ImVec2(c.x + a, c.y + a), colour, px(1.8f));
    list->AddLine(ImVec2(c.x - a, c.y + a), ImVec2(c.x + a, c.y - a), colour, px(1.8f));
}

void chevron(ImVec2 c, float s, unsigned colour, bool down) {
    const float a = s / 2, d = down ? 1.0f : -1.0f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddLine(ImVec2(c.x - a, c.y - d * a / 2), ImVec2(c.x, c.y + d * a / 2), colour, px(1.6f));
    list->AddLine(ImVec2(c.x, c.y + d * a / 2), ImVec2(c.x + a, c.y - d * a / 2), colour, px(1.6f));
}

// Undoes rgb() and drops the alpha: 0xFF141212 gives 0x121214.
uint32_t background() {
    const unsigned c = palette().background;
    return ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff);
}

// Begins a row and leaves the cursor where the control goes; end_row() must follow with the
// returned Row. `width`, `cw` and `ch` are pixels, and a `cw` of 0 means that there is no control.
Row row(float width, const char* title, const char* help, float cw, float ch, bool dim) {
    Row r;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    r.x0 = at.x;
    r.y0 = at.y;
    r.width = width;
    const float room = width - px(36);
    // The control stands at the right only if 230 remain for the text. At scale 1 and with a
    // control 200 wide, a row of 600 leaves 340 and keeps it there; one of 460 leaves 200 and puts
    // it below.
    const bool right = room - cw - px(24) >= px(230);
    const float wrap = right ? room - cw - px(24) : room;
    ImGui::SetCursorScreenPos(ImVec2(at.x + px(18), at.y + px(14)));
    // The group makes both texts one item, whose bottom edge then gives the height.
    ImGui::BeginGroup();
    text(title, 0, 14, dim ? palette().tertiary : palette().text, wrap);
    if (help && *help) {
        gap(3);
        text(help, 0, 12.5f, dim ? palette().tertiary : palette().secondary, wrap);
    }
    ImGui::EndGroup();
    r.bottom = ImGui::GetItemRectMax().y + px(14);
    if (cw <= 0) return r;
    if (right) {
        r.control = ImVec2(at.x + width - px(18) - cw, at.y + std::round((r.bottom - at.y - ch) / 2));
    } else {
        r.control = ImVec2(at.x + px(18), r.bottom - px(2));
        r.bottom += ch + px(12);
    }
    ImGui::SetCursorScreenPos(r.control);
    return r;
}

// Moves past the text and the control, whichever was drawn last; the empty item makes the jump
// count in the window's content size.
void end_row(const Row& r) {
    ImGui::SetCursorScreenPos(ImVec2(r.x0, r.bottom));
    ImGui::Dummy(ImVec2(r.width, 0));
}

}  // namespace ui

namespace layout {

// The card's height is known only after its content, so the draw list is split: content goes to
// the upper channel now, and end() puts the background in the lower one. end() must be called once
// in the same window, and cards cannot be nested, as a split list cannot be split again.
Card::Card(float width, bool highlighted)
    : list_(ImGui::GetWindowDrawList()), width_(width), highlighted_(highlighted) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    x_ = at.x;
    y_ = at.y;
    list_->ChannelsSplit(2);
    list_->ChannelsSetCurrent(1);
}

// The bottom is where the cursor stands, so the content must have advanced it, as end_row() does.
void Card::end() {
    const ui::Palette& p = ui::palette();
    list_->ChannelsSetCurrent(0);
    const ImVec2 a(x_, y_), b(x_ + width_, ImGui::GetCursorScreenPos().y);
    const float r = ui::px(14);
    if (!highlighted_) {
        list_->AddRectFilled(a, b, p.card, r);
    } else {
        // The border as an accent shape with the card filled inside it, on
        // whole pixels: feathered thick strokes come out differently from one
        // machine's renderer to the next, filled shapes alike.
        const float t = std::max(1.0f, ui::px(1.5f));
        const ImVec2 ia(a.x + t, a.y + t), ib(b.x - t, b.y - t);
        list_->AddRectFilled(a, b, p.accent, r);
        list_->AddRectFilled(ia, ib, p.card, r - t);
        // The tint is translucent and needs the card colour beneath it.
        list_->AddRectFilled(ia, ib, p.accent_tint, r - t);
    }
    list_->ChannelsMerge();
}

void heading(const char* title, const char* subtitle, float width) {
    const ui::Palette& p = ui::palette();
    ui::text(title, 1, 28, p.text);
    if (subtitle) {
        ui::gap(8);
        ui::text(subtitle, 0, 15, p.secondary, std::min(ui::px(620), width));
    }
    ui::gap(26);
}

void label(const char* text) {
    ui::text(text, 1, 12.5f, ui::palette().secondary);
    ui::gap(10);
}

// Whole pixels keep the line sharp: 1 at scale 1.5, 2 at scale 2. It takes up its thickness in the
// layout.
void inset_separator(float width) {
    const float t = std::max(1.0f, std::floor(ui::scale()));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(at.x + ui::px(18), at.y),
                                              ImVec2(at.x + width - ui::px(18), at.y + t), ui::palette().line);
    ImGui::Dummy(ImVec2(width, t));
}

}  // namespace layout
