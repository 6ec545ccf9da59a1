// corvessa1-launcher-collection: the launcher's frame loop and App on the
// test collection.
//
// COLLECTION_RUN=<position>,<started> puts the App in a run of the first mode
// over the ready games (nothing is started), so that the NOW PLAYING card can
// be drawn while no game holds the loop busy.
#include <cstdio>
#include <cstdlib>

#include "launcher/app.h"
#include "launcher/folders.h"
#include "test_collection.h"

std::unique_ptr<App> make_app(SDL_Window* window) {
    App::Seams seams;
    seams.targets = collection_test::targets(player_folder());
    seams.collection = &collection_test::record();
    auto app = std::make_unique<App>(window, base_path(), std::move(seams));
    if (const char* run = std::getenv("COLLECTION_RUN")) {
        unsigned long position = 0, started = 0;
        if (std::sscanf(run, "%lu,%lu", &position, &started) == 2) {
            app->run_games = app->multi_games(0);
            app->run_mode = app->run_games.empty() ? -1 : 0;
            app->run_position = position;
            app->run_started = started;
        }
    }
    return app;
}
