// corvessa1-launcher-collection: the launcher's frame loop and App on the
// test collection.
//
// COLLECTION_RUN=<position>,<started> puts the App in a run of the first mode
// over the ready games (nothing is started), so that the NOW PLAYING card can
// be drawn while no game holds the loop busy.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/app.h"
#include "launcher/folders.h"
#include "test_collection.h"

std::unique_ptr<App> make_app(SDL_Window* window) {
    App::Seams seams;
    seams.targets = collection_test::targets(player_folder());
    seams.collection = &collection_test::record();
    auto app = std::make_unique<App>(window, base_path(), std::move(seams));
    // Online tests: fixed local addresses ("ADDRESS=LABEL,..."), so pictures
    // do not depend on the machine, and a curl that records its arguments.
    if (const char* list = std::getenv("COLLECTION_ADDRESSES")) {
        std::vector<launcher::LocalAddress> fixed;
        std::string text = list;
        for (size_t start = 0; start < text.size();) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            const std::string item = text.substr(start, comma - start);
            const size_t eq = item.find('=');
            fixed.push_back({item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1)});
            start = comma + 1;
        }
        app->address_source = [fixed] { return fixed; };
    }
    if (const char* curl = std::getenv("COLLECTION_CURL")) launcher::set_online_curl(curl);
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
