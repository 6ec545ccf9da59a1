// The Updater object, its worker, the release check and the relaunch.
#include "launcher/update.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/child.h"
#include "launcher/update_fetch.h"
#include "launcher/update_journal.h"
#include "launcher/update_json.h"

#ifndef CORVESSA1_UPDATE_API
#define CORVESSA1_UPDATE_API "https://api.github.com"
#endif
#ifndef CORVESSA1_UPDATE_REPO
#define CORVESSA1_UPDATE_REPO "corvessa1/corvessa1"
#endif

namespace launcher {
namespace {

constexpr size_t kListLimit = 1 << 20;        // the release list
constexpr size_t kManifestLimit = 256 << 10;  // one manifest

std::filesystem::path without_trailing_separator(std::filesystem::path p) {
    // A path ending in a separator has an empty filename, so "/opt/app/" becomes "/opt/app". The
    // constructor's test for a folder named "MacOS" would fail on the longer form.
    if (!p.empty() && p.filename().empty()) p = p.parent_path();
    return p;
}

}  // namespace

const char* update_api_base() {
    return CORVESSA1_UPDATE_API;
}
const char* update_repo() {
    return CORVESSA1_UPDATE_REPO;
}

std::string size_text(uint64_t bytes) {
    char text[64];
    // Units are decimal. Kilobytes round up, so 1 byte shows as "1 KB" and only 0 gives "0 KB";
    // 999999 gives "1000 KB" and 1000000 gives "1.0 MB".
    if (bytes < 1000000) {
        std::snprintf(text, sizeof text, "%llu KB", (unsigned long long)((bytes + 999) / 1000));
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1000000.0);
    }
    return text;
}

Updater::Updater(std::filesystem::path folder_, std::string exe_name_, std::string version_, std::string repo_,
                 std::function<void()> wake)
    : folder(without_trailing_separator(std::move(folder_))),
      exe_name(std::move(exe_name_)),
      version(std::move(version_)),
      repo(std::move(repo_)),
      on_change(std::move(wake)) {
    // root is the tree that manifest paths are relative to, while folder holds the executable.
    // They differ only inside a macOS bundle: for "X.app/Contents/MacOS", root is "X.app".
    root = folder;
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        root = folder.parent_path().parent_path();
    }
    // An earlier install may have left its staging folder: finish it (a
    // journal that never committed is rolled back), unless another launcher
    // is installing right now.
    recover_staging(root);
}

Updater::~Updater() {
    // Waits for a job still running, since it uses this object; destroying a joinable std::thread
    // would also end the process.
    if (worker.joinable()) worker.join();
}

Updater::Status Updater::status() const {
    std::lock_guard lock(mutex);
    return current;
}

void Updater::set(State s, const std::string& message) {
    {
        std::lock_guard lock(mutex);
        current.state = s;
        current.message = message;
    }
    // Called after the lock is released, because a callback that reads status() takes the same
    // mutex. During a job this runs on the worker thread.
    if (on_change) on_change();
}

void Updater::run(void (Updater::*job)()) {
    // Only one job runs at a time; a request made meanwhile is dropped, not queued.
    if (worker_busy.exchange(true)) return;
    // A finished thread stays joinable, and assigning over a joinable std::thread terminates the
    // process.
    if (worker.joinable()) worker.join();
    worker = std::thread([this, job] {
        (this->*job)();
        // Cleared before the final wake, so whoever reacts to it finds the updater free for
        // another job.
        worker_busy.store(false);
        if (on_change) on_change();
    });
}

void Updater::check() {
    run(&Updater::check_work);
}

void Updater::install() {
    // do_check sets this state last, once newest, archive_url and changed are filled in.
    if (status().state == available) run(&Updater::install_work);
}

bool Updater::relaunch(const std::vector<std::string>& args) const {
    int error = 0;
    return child::spawn(folder / exe_name, args, {}, {}, error) > 0;
}

void Updater::check_work() {
    set(checking, "Checking for a new version…");
    do_check();
}

// Runs on the worker. Each way out sets a final state, and the costly work comes late: the release
// list first, then the chosen manifest, and hashing of local files only when an update is
// possible.
void Updater::do_check() {
    const std::string asset = std::string("update-") + platform() + ".txt";
    const char* override_list = std::getenv("RECOMP_UPDATE_RELEASES");
    const std::string list_url = override_list != nullptr && *override_list != '\0'
                                     ? std::string(override_list)
                                     : std::string(update_api_base()) + "/repos/" + repo + "/releases?per_page=30";
    std::string text;
    if (const int code = fetch_text(list_url, text, kListLimit); code != 0) {
        set(failed, "Couldn't check for a new version: " + curl_problem(code) + ".");
        return;
    }
    Json list;
    if (!read_json(text, list) || list.type != 4) {
        set(failed, "Couldn't check for a new version: GitHub's answer could not be read.");
        return;
    }
    // An installed "1.3.0-beta" is offered pre-releases too; an installed "1.3.0" is not.
    const bool pre_release = version.find('-') != std::string::npos;
    // Points into list, so list must stay unchanged until the page address has been read from it.
    const Json* best = nullptr;
    std::string best_version, best_manifest, installed_manifest;
    for (const Json& release : list.items) {
        if (release["draft"].truth) continue;
        std::string manifest_url;
        for (const Json& a : release["assets"].items) {
            if (a["name"].text == asset) manifest_url = a["browser_download_url"].text;
        }
        if (manifest_url.empty()) continue;
        const std::string its_version = plain_version(release["tag_name"].text);
        // Comes before the pre-release filter, so the installed version's own manifest is found
        // even when its release is flagged as one.
        if (compare_versions(its_version, version) == 0) installed_manifest = manifest_url;
        if (!pre_release && release["prerelease"].truth) continue;
        // A result of 1 means the first version is newer. On a tie the release listed earlier
        // stays.
        if (best == nullptr || compare_versions(its_version, best_version) == 1) {
            best = &release;
            best_version = its_version;
            best_manifest = manifest_url;
        }
    }
    // Equal and older both end here: with 1.4.0 installed and 1.3.0 the best on offer, nothing is
    // offered.
    if (best == nullptr || compare_versions(best_version, version) != 1) {
        set(up_to_date, "This is the newest version.");
        return;
    }
    {
        // status() copies current under this mutex from other threads. The block ends before the
        // next download, so readers never wait on the network.
        std::lock_guard lock(mutex);
        current.version = best_version;
        // The page is opened in the player's browser: only an https address.
        const std::string& page = (*best)["html_url"].text;
        current.page = url_allowed(page) && page.rfind("https://", 0) == 0 ? page : std::string();
    }
    std::string manifest_text;
    const int code = fetch_text(best_manifest, manifest_text, kManifestLimit);
    // The manifest must name the same version as the release tag, or the update would be announced
    // as one version and described by another.
    const bool usable = code == 0 && parse_manifest(manifest_text, newest) && !newest.archive.empty() &&
                        compare_versions(newest.version, best_version) == 0;
    if (!usable) {
        const std::string tail =
            code != 0 ? "couldn't be downloaded: " + curl_problem(code) + "." : std::string("could not be read.");
        set(failed, "Version " + best_version + " is out, but its list of files " + tail);
        return;
    }
    const size_t slash = best_manifest.rfind('/');
    // The archive sits beside its manifest: the address up to and including the last slash is
    // kept, and the archive name is added.
    archive_url = (slash == std::string::npos ? std::string() : best_manifest.substr(0, slash + 1)) + newest.archive;

    // Drops the result of an earlier check. If the download below fails, installed stays empty and
    // the check still goes on.
    installed = Manifest{};
    if (!installed_manifest.empty()) {
        std::string installed_text;
        if (fetch_text(installed_manifest, installed_text, kManifestLimit) == 0) {
            parse_manifest(installed_text, installed);
        }
    }

    std::error_code ec;
    const auto canonical_root = std::filesystem::weakly_canonical(root, ec);
    std::string own;
    if (!ec) {
        const auto exe = std::filesystem::weakly_canonical(folder / exe_name, ec);
        // Written relative to root with forward slashes so it can match a manifest path, such as
        // "Contents/MacOS/app" in a bundle. If either path can't be resolved, own stays empty and
        // the copy counts as not updatable.
        if (!ec) own = exe.lexically_relative(canonical_root).generic_string();
    }
    bool listed = false;
    for (const Entry& e : newest.files) listed = listed || (!own.empty() && e.path == own);
    if (!listed) {
        set(not_updatable, "This copy (" + version +
                               ") is not one from a release's download, so it can't update itself: download the new "
                               "version from the releases page.");
        return;
    }

    // Holds indexes into newest.files, so they mean something only until newest is replaced.
    changed.clear();
    for (unsigned i = 0; i < newest.files.size(); ++i) {
        const Entry& e = newest.files[i];
        const auto file = root / e.path;
        const auto st = std::filesystem::symlink_status(file, ec);
        // The link itself is examined, not its target, so a symlink counts as changed, as does a
        // missing file. The size is compared first, which spares hashing a file that already
        // differs.
        const bool same = !ec && std::filesystem::is_regular_file(st) &&
                          std::filesystem::file_size(file, ec) == e.size && !ec && sha256_of_file(file) == e.sha256;
        if (!same) changed.push_back(i);
    }
    const size_t n = changed.size();
    set(available, "You have " + version + ". The download is " + size_text(newest.archive_size) + "; " +
                       std::to_string(n) + (n == 1 ? " file changes." : " files change."));
}

}  // namespace launcher
