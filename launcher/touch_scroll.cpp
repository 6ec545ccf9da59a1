/*
 * Follows one finger and, once it has moved more than 10 scaled units up or down, takes the motion
 * over to scroll the sidebar or a window; until then the events pass through. handle() works event
 * by event and averages the speed, and fling() must run once per drawn frame to carry the scroll
 * on after the finger lifts. dragging_ with active_ false means that a fling is running.
 */
#include "launcher/touch_scroll.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "launcher/app.h"
#include "launcher/ui.h"

namespace launcher {

bool TouchScroll::handle(const SDL_Event& event, App& app, float width, float height) {
    switch (event.type) {
        case SDL_EVENT_FINGER_DOWN:
            if (active_) return false;
            active_ = true;
            finger_ = event.tfinger.fingerID;
            start_x_ = event.tfinger.x * width;
            start_y_ = last_y_ = event.tfinger.y * height;
            // Above the 10 at which a scroll starts, so a vertical drag scrolls before Dear ImGui
            // takes it for a drag of its own.
            ImGui::GetIO().MouseDragThreshold = 24 * ui::scale();
            velocity_ = 0;
            dragging_ = false;  // a running fling stops
            return false;
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_CANCELED:
            if (active_ && event.tfinger.fingerID == finger_) active_ = false;
            return false;
        case SDL_EVENT_FINGER_MOTION: {
            const bool followed = active_ && event.tfinger.fingerID == finger_;
            const float y = event.tfinger.y * height;
            if (dragging_) {
                if (followed) {
                    const float delta = last_y_ - y;
                    scroll(app, delta);
                    velocity_ = 0.5f * velocity_ + 0.5f * delta;
                    last_y_ = y;
                }
                return true;
            }
            if (!followed || std::fabs(y - start_y_) <= 10 * ui::scale()) return false;
            // Scrolling by 0 only asks whether the finger started in the sidebar.
            sidebar_ = app.scroll_sidebar(start_x_, 0);
            target_ = nullptr;
            if (!sidebar_) {
                ImGuiWindow* w = GImGui->HoveredWindow;
                while (w && !(w->ScrollMax.y > 0)) w = w->ParentWindow;
                if (!w) return false;
                target_ = w;
            }
            dragging_ = true;
            // No widget stays hovered or pressed under a scrolling finger.
            ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
            last_y_ = y;
            return true;
        }
        // SDL also turns the touch into mouse motion, which would bring the pointer back.
        case SDL_EVENT_MOUSE_MOTION: return dragging_ && event.motion.which == SDL_TOUCH_MOUSEID;
        default: return false;
    }
}

void TouchScroll::fling(App& app) {
    if (!dragging_ || active_) return;
    scroll(app, velocity_);
    // A speed of 10 falls below the limit of 0.5 after 36 frames.
    velocity_ *= 0.92f;
    ui::request_frames(2);
    if (std::fabs(velocity_) < 0.5f) dragging_ = false;
}

void TouchScroll::scroll(App& app, float delta) {
    if (sidebar_) {
        app.scroll_sidebar(start_x_, delta);
    } else if (target_) {
        target_->Scroll.y = std::clamp(target_->Scroll.y + delta, 0.0f, target_->ScrollMax.y);
    }
}

}  // namespace launcher
