// The launcher's widget kit: theme, scale, fonts, animated values, focus
// queries, widgets drawn into the window's draw list, and card layout.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

using Font = int;  // 0 regular, 1 semibold
using Kind = int;  // button style
constexpr Kind Primary = 0;
constexpr Kind Secondary = 1;
constexpr Kind Plain = 2;

struct Palette {
    unsigned background, sidebar, card, text, secondary, tertiary, line, control, control_hover, track, strong,
        strong_hover, on_strong, accent, accent_tint, danger, success, dim;
};

extern const Palette kDark;
extern const Palette kLight;

void set_dark(bool dark);
const Palette& palette();
float scale();
float px(float v);
void apply_style(float scale);
void load_fonts();
ImFont* font(Font f);

void begin_frame(float seconds);
bool animating();
void request_frames(int n);
float animate(unsigned id, float target, float speed);
void set_value(unsigned id, float value);
float ease_out(float t);
unsigned mix(unsigned a, unsigned b, float t);
unsigned fade(unsigned colour, float f);

void focus_item();
void focus_next_item();
void show_focus();
bool focus_shown();
bool gamepad_in_use();

void text(const char* text, Font font, float size, unsigned colour, float wrap = 0);
ImVec2 text_size(const char* text, Font font, float size, float wrap = 0);
void gap(float h);
std::string fit_start(const std::string& text, Font font, float size, float width);
std::string fit_end(const std::string& text, Font font, float size, float width);

bool button(const char* label, Kind kind, float width = 0, bool enabled = true, float height = 36);
bool toggle(const char* label, bool on);
bool search_box(const char* label, char* buffer, size_t size, const char* hint, float width);
bool text_field(const char* label, char* buffer, size_t size, const char* hint, float width);
bool nav_item(const char* label, bool selected, float width, bool focusable = true, float indent = 0, int arrow = -1);
bool list_item(const char* label, bool selected, float width);
bool key_chip(const char* id, const char* text, bool capturing, float width, ImRect& rect);
float keycap(const char* text);
bool dropdown(const char* label, const std::vector<std::string>& choices, int& index, float width);
void progress_bar(unsigned id, float fraction, float width, float height);
void spinner(ImVec2 centre, float radius, unsigned colour);
void check_mark(ImVec2 centre, float size, unsigned colour);
void cross_mark(ImVec2 centre, float size, unsigned colour);
void chevron(ImVec2 centre, float size, unsigned colour, bool down);

// The first palette colour as 0xRRGGBB, for clearing the window.
uint32_t background();

// A row inside a card: text group on the left, an optional control on the
// right or under the text. `begin` places the cursor for the control (when
// cw > 0) and `end` finishes the row. `dim` draws both texts in the tertiary colour.
struct Row {
    float x0 = 0, y0 = 0, width = 0, bottom = 0;
    ImVec2 control{0, 0};
};
Row row(float width, const char* title, const char* help, float cw, float ch, bool dim = false);
void end_row(const Row& row);

}  // namespace ui

namespace layout {

class Card {
  public:
    Card(float width, bool highlighted = false);
    void end();

  private:
    ImDrawList* list_;
    float x_, y_, width_;
    bool highlighted_;
};

void heading(const char* title, const char* subtitle, float width);
void label(const char* text);
void inset_separator(float width);

}  // namespace layout
