/*
 * Wakes an SDL event loop; one mutex spans flag test and push, so none is in progress once
 * enable_wake(false) returns.
 */
#include "launcher/wake.h"

#include <SDL3/SDL.h>

#include <mutex>

namespace {
std::mutex g_wake_lock;
bool g_wake_on = false;
}  // namespace

void launcher::enable_wake(bool on) {
    std::lock_guard lock(g_wake_lock);
    g_wake_on = on;
}

bool wake() {
    std::lock_guard lock(g_wake_lock);
    if (!g_wake_on) return false;
    SDL_Event event{};
    event.type = SDL_EVENT_USER;
    return SDL_PushEvent(&event);
}
