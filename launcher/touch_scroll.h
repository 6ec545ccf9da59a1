// Touch drags turned into kinetic scrolling: a vertical drag scrolls the
// sidebar or the scrolling window under the finger, and a fling carries on
// after the finger lifts, slowing down each frame.
#pragma once

#include <SDL3/SDL.h>

class App;
struct ImGuiWindow;

namespace launcher {

class TouchScroll {
  public:
    // One event; `width` and `height` are the window's size in logical units
    // (touch positions come as fractions of it). True when the event was used
    // here and must reach neither the App nor Dear ImGui.
    bool handle(const SDL_Event& event, App& app, float width, float height);

    // One drawn frame, after Dear ImGui's new frame: the fling's step.
    void fling(App& app);

    bool dragging() const { return dragging_; }

  private:
    void scroll(App& app, float delta);

    bool active_ = false;  // a finger is followed
    SDL_FingerID finger_ = 0;
    float start_x_ = 0, start_y_ = 0, last_y_ = 0;
    bool dragging_ = false;
    bool sidebar_ = false;  // the drag scrolls the sidebar
    ImGuiWindow* target_ = nullptr;
    float velocity_ = 0;
};

}  // namespace launcher
