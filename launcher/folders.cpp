/*
 * Picks the folder that holds the player's files and gets it ready. player_folder takes
 * CORVESSA1_HOME first, then the portable folder, then SDL's per-user folder. prepare_folders acts
 * only in the portable case: it creates the folder, tests it with a real write and, on an
 * interactive first start, offers to copy the per-user folders through CopyTree and CopyFile. It
 * must run before anything else creates the portable folder, since the offer depends on that
 * folder being absent. What the player sees goes through FolderPrompts, so the steps themselves do
 * not depend on SDL's boxes.
 */
#include "launcher/folders.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_write.h"
#include "launcher/targets.h"

namespace fs = std::filesystem;

namespace {

// Also a folder name, in player_folder and prepare_folders: a change here moves where the player's
// files are looked for.
constexpr const char* kTitle = "Ostrelle";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// True when `inner` is `outer` or lies below it (both made absolute, lexically).
bool Inside(const fs::path& inner, const fs::path& outer) {
    fs::path a = fs::absolute(inner).lexically_normal(), b = fs::absolute(outer).lexically_normal();
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // a trailing separator
        // Comparing whole components keeps "/opt/app2" out of "/opt/app", which a plain text
        // prefix would let in.
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// Whether `folder` can be written: a new file of a name of our own, never
// through a link or over anything that exists.
bool Writable(const fs::path& folder) {
    // The process id keeps two launchers running at once from using the same name.
    fs::path probe = folder / (".writable-" + std::to_string(getpid()));
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

// One file copied whole through the shared writer: never a half file.
bool CopyFile(const fs::path& from, const fs::path& to, std::string& error) {
    int fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    recomp::WholeFile out;
    // If Begin fails, the loop is skipped and the writer's own error is reported at the end. Read
    // errors leave from inside the loop instead.
    bool ok = out.Begin(to);
    char buffer[65536];
    while (ok) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before Discard and close, which may change errno.
            error = std::strerror(errno);
            out.Discard();
            close(fd);
            return false;
        }
        if (n == 0) break;
        ok = out.Write(buffer, size_t(n));
    }
    close(fd);
    if (ok) {
        recomp::WriteResult result = out.Commit();
        if (result) return true;
        error = result.error;
        return false;
    }
    error = out.Error();
    out.Discard();
    return false;
}

// Copies a folder's content, keeping what exists at the destination; links
// are copied as links. The first failure ends the copy of this folder.
bool CopyTree(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // With from "/a/x" and to "/b/x", the entry "/a/x/s/1.sav" goes to "/b/x/s/1.sav".
        const fs::path target = to / it->path().lexically_relative(from);
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        // symlink_status does not follow links, so a dangling link at the destination counts as
        // existing and is kept. Directories go on regardless; the files missing inside them are
        // still copied.
        if (fs::exists(fs::symlink_status(target, ec)) && !fs::is_directory(status)) continue;
        // Looking up a target that does not exist may set ec, which is no failure here.
        ec.clear();
        if (fs::is_symlink(status)) {
            fs::copy_symlink(it->path(), target, ec);
        } else if (fs::is_directory(status)) {
            fs::create_directories(target, ec);
        } else if (fs::is_regular_file(status)) {
            if (!CopyFile(it->path(), target, error)) return false;
        }
        if (ec) break;
    }
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

void Report(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTitle, message.c_str());
}

}  // namespace

fs::path recomp::InstallFolder(const fs::path& base) {
    const std::string appimage = Env("APPIMAGE");
    const std::string appdir = Env("APPDIR");
    // Requiring the base to lie inside $APPDIR ignores variables inherited from another AppImage
    // that started this program.
    if (!appimage.empty() && !appdir.empty() && Inside(base, appdir)) return fs::path(appimage).parent_path();
    fs::path folder = base.lexically_normal();
    // Drops a trailing separator, "/opt/app/" to "/opt/app", but leaves a bare root alone.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    // Climbs towards the root: "/Applications/X.app/Contents/MacOS" reaches "Contents" below
    // "X.app" and gives "/Applications".
    for (fs::path p = folder; p.has_relative_path(); p = p.parent_path()) {
        if (p.filename() == "Contents" && p.parent_path().extension() == ".app") return p.parent_path().parent_path();
        if (p.parent_path() == p) break;
    }
    return folder;
}

fs::path recomp::PortableFolder(const fs::path& base) {
    const fs::path install = InstallFolder(base);
    std::error_code ec;
    if (fs::is_regular_file(install / "portable.txt", ec)) return install / "user";
    return {};
}

fs::path base_path() {
    if (const char* base = SDL_GetBasePath()) return fs::path(base);
    std::error_code ec;
    return fs::current_path(ec);
}

fs::path system_folder(const char* title) {
    // SDL creates this folder if it is missing. The string belongs to the caller, hence SDL_free,
    // unlike the one from SDL_GetBasePath.
    if (char* pref = SDL_GetPrefPath("", title)) {
        fs::path folder(pref);
        SDL_free(pref);
        return folder;
    }
    return base_path() / "user" / title;
}

fs::path player_folder() {
    const std::string home = Env("CORVESSA1_HOME");
    // Made absolute once, so the paths handed to the game (which runs in this
    // folder) do not name it twice.
    if (!home.empty()) return fs::absolute(fs::path(home)).lexically_normal();
    const fs::path portable = recomp::PortableFolder(base_path());
    if (!portable.empty()) return portable / kTitle;
    return system_folder(kTitle);
}

FolderPrompts box_prompts() {
    FolderPrompts prompts;
    prompts.error = [](const std::string& m) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kTitle, m.c_str(), nullptr);
    };
    prompts.warning = [](const std::string& m) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, kTitle, m.c_str(), nullptr);
    };
    prompts.ask_copy = [](const std::string& question) {
        const SDL_MessageBoxButtonData buttons[2] = {
            {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Copy them"},
            {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Start afresh"},
        };
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_INFORMATION;
        data.title = kTitle;
        data.message = question.c_str();
        data.numbuttons = 2;
        data.buttons = buttons;
        // Stays other than 1 when no button is chosen, so a dismissed or failed box counts as
        // "Start afresh".
        int chosen = -1;
        return SDL_ShowMessageBox(&data, &chosen) && chosen == 1;
    };
    return prompts;
}

bool prepare_folders(bool interactive) {
    return prepare_folders(interactive, base_path(), box_prompts());
}

bool prepare_folders(bool interactive, const fs::path& base, const FolderPrompts& prompts) {
    if (!Env("CORVESSA1_HOME").empty()) return true;
    const fs::path portable = recomp::PortableFolder(base);
    if (portable.empty()) return true;

    std::error_code ec;
    // Read before create_directories, after which it would be true on the first start as well.
    const bool existed = fs::exists(fs::status(portable, ec));
    ec.clear();
    fs::create_directories(portable, ec);
    // create_directories also succeeds for an existing read-only folder, so only the write test
    // settles it.
    if (ec || !Writable(portable)) {
        const std::string message = "portable.txt is beside the launcher, so your settings and saves go in " +
                                    portable.string() +
                                    ", but that folder cannot be written to.\n\nMove the launcher's folder somewhere "
                                    "you can write to (not a read-only drive or Program Files), or take portable.txt "
                                    "away to keep them in your user folder.";
        Report(message);
        // No boxes in screenshot mode: standard error only.
        if (interactive && prompts.error) prompts.error(message);
        return false;
    }
    if (!interactive || existed) return true;

    std::vector<std::pair<fs::path, fs::path>> pairs;
    std::vector<std::string> titles{kTitle};
    for (const Target& target : targets()) titles.push_back(target.title);
    for (const std::string& title : titles) {
        const fs::path to = portable / title;
        bool known = false;
        // A target may share its title with the launcher or another target; its folder is then
        // listed once.
        for (const auto& pair : pairs) known = known || pair.second == to;
        if (known) continue;
        const fs::path from = system_folder(title.c_str());
        std::error_code e;
        const bool empty = fs::is_empty(from, e);
        if (e) continue;
        if (empty) {
            // system_folder has SDL create the folder it asks for, so an empty one is removed
            // again instead of being left behind or offered.
            fs::remove(from, e);
            continue;
        }
        pairs.emplace_back(from, to);
    }
    if (pairs.empty()) return true;
    std::string question =
        "portable.txt is beside the launcher: your settings, save states and the boards' memory "
        "are kept in " +
        portable.string() + " from now on.\n\nCopy what you have in your user folder there?\n";
    for (const auto& pair : pairs) question += "\n" + pair.first.string();
    question += "\n\nNothing is taken away from it. Without portable.txt the launcher uses it again, as it was.";
    // After a no the portable folder still exists, so the next start finds existed true and does
    // not ask again.
    if (!prompts.ask_copy || !prompts.ask_copy(question)) return true;

    std::string failures;
    for (const auto& [from, to] : pairs) {
        std::string error;
        // A failure ends the copy of this folder only; the others still get their turn, and the
        // launcher starts after the warning.
        if (!CopyTree(from, to, error)) failures += "\n" + from.string() + ": " + error;
    }
    if (!failures.empty()) {
        const std::string message = "Not everything could be copied:" + failures;
        Report(message);
        if (prompts.warning) prompts.warning(message);
    }
    return true;
}
