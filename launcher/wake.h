// Waking the launcher's frame loop from any thread.
#pragma once

namespace launcher {

// Allows or stops `wake` from reaching SDL: on once SDL's events run, off
// before SDL_Quit, so that a thread that outlives the window (a game's
// watcher) never pushes into a stopped SDL.
void enable_wake(bool on);

}  // namespace launcher

// Pushes one SDL_EVENT_USER event (every other field zero); false when SDL
// refused it or waking is off.
bool wake();
