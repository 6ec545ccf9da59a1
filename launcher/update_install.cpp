// Download, verification, unpacking and placing of a release, with rollback.
//
// Placing is journalled: before anything in the install root changes, the
// plan (which files, which backups, which new folders) is synced into
// ".update/journal". Each old file is kept as a hard link in ".update/old",
// then the new file is renamed over it, so a path is never missing. Once all
// are placed the journal is marked committed; until then a failure, or the
// next launcher after a crash, puts the old files back.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "launcher/run_program.h"
#include "launcher/update.h"
#include "launcher/update_fetch.h"
#include "launcher/update_journal.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

bool seam(const char* operation, const fs::path& path) {
    return g_update_seam == nullptr || g_update_seam(operation, path);
}

// After unpacking, "new" holds only `top`, and below it only regular files
// (each with one link) and folders: no links of any kind, nothing outside.
bool unpacked_tree_sound(const fs::path& unpack, const std::string& top) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(unpack, ec)) {
        if (entry.path().filename() != top) return false;
    }
    if (ec) return false;
    const auto top_status = fs::symlink_status(unpack / top, ec);
    if (ec || !fs::is_directory(top_status)) return false;
    fs::recursive_directory_iterator it(unpack / top, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const auto st = it->symlink_status(ec);
        if (ec) return false;
        if (fs::is_directory(st)) continue;
        if (!fs::is_regular_file(st) || it->hard_link_count(ec) != 1 || ec) return false;
    }
    return !ec;
}

}  // namespace

void Updater::install_work() {
    {
        std::lock_guard lock(mutex);
        current.progress = 0;
    }
    set(working, "Downloading…");
    do_install();
}

void Updater::do_install() {
    const fs::path staging = root / ".update";
    std::error_code ec;

    auto cannot_write = [&] {
        set(failed, "Couldn't update: the launcher can't write to its folder (" + root.string() +
                        "). Move it to a folder of your own, or download the new version from the releases page.");
    };
    // One install at a time, and no other launcher's cleanup while it runs.
    InstallLock lock(root);
    if (!lock.held()) {
        std::error_code probe;
        if (!fs::exists(root / ".update.lock", probe)) return cannot_write();
        set(failed, "Couldn't update: another copy of the launcher is updating it right now.");
        return;
    }
    fs::remove_all(staging, ec);
    ec.clear();
    if (!fs::create_directories(staging / "old", ec) || ec) return cannot_write();

    auto report_failure = [&](const std::string& text) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        set(failed, "Couldn't update: " + text + " Nothing was changed.");
    };

    // Download, with progress and a stop for a file that outgrows the manifest.
    const fs::path archive = staging / newest.archive;
    const fs::path unpack = staging / "new";
    std::atomic<bool> downloading{true};
    RunningCurl curl;
    std::atomic<bool> oversized{false};
    std::thread progress([&] {
        const uint64_t total = newest.archive_size;
        while (downloading.load()) {
            std::error_code e;
            uint64_t d = 0;
            if (fs::exists(archive, e)) {
                d = fs::file_size(archive, e);
                if (e) d = 0;
            }
            if (d > total) {
                oversized.store(true);
                curl.stop();
            }
            {
                std::lock_guard guard(mutex);
                current.progress = total == 0 ? 0.0 : std::min(double(d) / double(total), 1.0);
                current.state = working;
                current.message = "Downloading " + size_text(d) + " of " + size_text(total) + "…";
            }
            if (on_change) on_change();
            // Short sleeps, so the end of the download is seen within 250 ms.
            for (int i = 0; i < 10 && downloading.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    int code = fetch_file(archive_url, archive, newest.archive_size, curl);
    downloading.store(false);
    progress.join();
    if (code != 0 && oversized.load()) code = 63;
    if (code != 0) return report_failure(curl_problem(code) + ".");

    const auto archive_bytes = fs::file_size(archive, ec);
    if (ec || archive_bytes != newest.archive_size || sha256_of_file(archive) != newest.archive_sha256) {
        return report_failure("the download was not what the release says it is.");
    }

    set(working, "Unpacking…");
    fs::create_directories(unpack, ec);
    code = run_program("/usr/bin/tar",
                       {"--no-same-owner", "--no-same-permissions", "-xf", archive.string(), "-C", unpack.string()},
                       nullptr);
    // A layout that tar accepted but that holds links or lies outside `top`
    // is refused with tar's own code, 0.
    if (code != 0 || !unpacked_tree_sound(unpack, newest.top)) {
        return report_failure("the download could not be unpacked (" + std::to_string(code) + ").");
    }
    fs::remove(archive, ec);
    const fs::path source = unpack / newest.top;

    // Verify every changed file, and that each target can be replaced (a
    // regular file, a link, or nothing), before anything in the root moves.
    for (unsigned i : changed) {
        const Entry& e = newest.files[i];
        const fs::path file = source / e.path;
        const auto st = fs::symlink_status(file, ec);
        if (ec || !fs::is_regular_file(st) || fs::file_size(file, ec) != e.size || ec ||
            sha256_of_file(file) != e.sha256) {
            return report_failure(e.path + " was not what the release says it is.");
        }
        const auto target = fs::symlink_status(root / e.path, ec);
        if (fs::exists(target) && !fs::is_regular_file(target) && !fs::is_symlink(target)) {
            return report_failure(e.path + " couldn't be moved aside.");
        }
    }

    set(working, "Putting the new files in place…");
    Journal journal;
    for (unsigned k = 0; k < changed.size(); ++k) {
        const Entry& e = newest.files[changed[k]];
        JournalFile f;
        f.slot = k;
        f.path = e.path;
        f.existed = fs::exists(fs::symlink_status(root / e.path, ec));
        journal.files.push_back(f);
        // Folders to create, outermost first, each once.
        std::vector<std::string> missing;
        for (fs::path p = fs::path(e.path).parent_path(); !p.empty(); p = p.parent_path()) {
            if (fs::exists(fs::symlink_status(root / p, ec))) break;
            missing.insert(missing.begin(), p.generic_string());
        }
        for (const auto& m : missing) {
            if (std::find(journal.folders.begin(), journal.folders.end(), m) == journal.folders.end()) {
                journal.folders.push_back(m);
            }
        }
    }
    std::string error;
    if (!write_journal(staging, journal, error)) return report_failure("its journal could not be written.");

    // Undo everything placed so far; a restore that fails keeps the staging
    // folder (and the journal, for the next launcher) and says which file.
    auto roll_back_and_report = [&](const std::string& text) {
        std::string problem;
        if (roll_back(root, staging, journal, problem)) return report_failure(text);
        set(failed, "Couldn't update: " + text + " The old " + problem + " could not be put back; it is kept in " +
                        (staging / "old").string() + ".");
    };

    for (unsigned k = 0; k < changed.size(); ++k) {
        const Entry& e = newest.files[changed[k]];
        const fs::path target = root / e.path;
        const fs::path from = source / e.path;
        for (const auto& folder : journal.folders) {
            if (fs::path(e.path).generic_string().rfind(folder + "/", 0) == 0 && seam("mkdir", root / folder)) {
                ::mkdir((root / folder).c_str(), 0755);
            }
        }
        if (journal.files[k].existed) {
            const fs::path backup = staging / "old" / std::to_string(k);
            if (!seam("link", target) || ::link(target.c_str(), backup.c_str()) != 0) {
                return roll_back_and_report(e.path + " couldn't be moved aside.");
            }
        }
        if (!seam("chmod", from) || ::chmod(from.c_str(), e.executable ? 0755 : 0644) != 0 || !seam("rename", target) ||
            ::rename(from.c_str(), target.c_str()) != 0) {
            return roll_back_and_report(e.path + " couldn't be put in place.");
        }
    }
    journal.committed = true;
    if (!write_journal(staging, journal, error)) {
        return roll_back_and_report("its journal could not be written.");
    }

    // Stale files: listed by the installed release, gone from the new one, and
    // still as released. Moved into the staging folder, which then goes.
    unsigned slot = unsigned(changed.size());
    for (const Entry& old : installed.files) {
        bool kept = false;
        for (const Entry& e : newest.files) kept = kept || e.path == old.path;
        if (kept) continue;
        const fs::path file = root / old.path;
        if (!fs::is_regular_file(fs::symlink_status(file, ec)) || sha256_of_file(file) != old.sha256) continue;
        const fs::path aside = staging / "old" / std::to_string(slot++);
        if (seam("stale", file)) ::rename(file.c_str(), aside.c_str());
    }
    if (seam("cleanup", staging)) fs::remove_all(staging, ec);
    {
        std::lock_guard guard(mutex);
        current.progress = 1.0;
    }
    set(restarting, "Starting the new version…");
}

}  // namespace launcher
