// The shipped launcher's App: its one game and no collection.
#include "launcher/app.h"

std::unique_ptr<App> make_app(SDL_Window* window) {
    return std::make_unique<App>(window);
}
