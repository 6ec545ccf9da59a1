/*
 * Builds the launcher's one game entry, leaving id and series empty and asking for the player
 * folder on each call.
 */
#include "launcher/targets.h"

#include "launcher/description.h"
#include "launcher/folders.h"

std::vector<Target> targets() {
    Target t;
    t.description = &launcher::describe();
    t.title = "Ostrelle";
    t.program_id = "corvessa1";
    t.game_section = "game";
    t.video_section = "video";
    t.folder = player_folder();
    return {t};
}
