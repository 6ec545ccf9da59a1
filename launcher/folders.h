// Where the player's files live: CORVESSA1_HOME, the portable folder beside
// the launcher ("portable.txt"), or the system's per-user folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace recomp {

// The folder the player installed into: the folder of $APPIMAGE when the base
// folder lies inside $APPDIR, the folder that holds a ".app" bundle, else the
// base folder.
std::filesystem::path InstallFolder(const std::filesystem::path& base);
// install/"user" while install/"portable.txt" is a regular file; else empty.
std::filesystem::path PortableFolder(const std::filesystem::path& base);

}  // namespace recomp

// The folder of the launcher program (the working folder when SDL knows none).
std::filesystem::path base_path();
std::filesystem::path system_folder(const char* title);
// The player folder; always absolute.
std::filesystem::path player_folder();

// How prepare_folders speaks to the player; the default uses SDL's boxes.
struct FolderPrompts {
    std::function<void(const std::string& message)> error;
    std::function<void(const std::string& message)> warning;
    std::function<bool(const std::string& question)> ask_copy;  // true: "Copy them"
};
FolderPrompts box_prompts();

// Makes sure the portable folder can be written and offers (once, when
// interactive) to copy the per-user files into it. False: the launcher ends.
bool prepare_folders(bool interactive);
bool prepare_folders(bool interactive, const std::filesystem::path& base, const FolderPrompts& prompts);
