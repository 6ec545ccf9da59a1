// The launcher's updater: checks the release host for a newer release that
// carries an update manifest for this platform, downloads its archive through
// the system's curl, verifies it, unpacks it with the system's tar, puts the
// changed files in place with a journal that a crash or a failure rolls back,
// and starts the new launcher.
//
// Nothing downloaded is used before its size and SHA-256 match the manifest,
// and the manifest itself comes only over verified TLS.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

// This launcher's own version, the one the release check compares with.
inline constexpr const char* kLauncherVersion = "0.1.0";
// The launcher program's file name, as the release's manifest lists it.
inline constexpr const char* kLauncherExe = "corvessa1-launcher";

// The release host's API base address and the release repository (owner/name):
// build settings.
const char* update_api_base();
const char* update_repo();

// True when `path` is a relative path that stays inside the folder it is
// taken from and names no control byte and nothing in the staging folder.
bool safe_path(const std::string& path);

// The text without a leading 'v' or 'V'.
std::string plain_version(std::string version);

class Updater {
  public:
    enum State : int32_t {
        idle = 0,
        checking = 1,
        up_to_date = 2,
        available = 3,
        not_updatable = 4,
        working = 5,
        restarting = 6,
        failed = 7,
    };

    struct Status {
        State state = idle;
        std::string version;   // newest release's version, once one was found
        std::string message;   // the sentence for the state
        std::string page;      // newest release's web page
        std::string download;  // stays empty: this updater installs by itself
        double progress = 0;   // download progress, 0 to 1
    };

    struct Entry {
        std::string sha256;  // 64 lowercase hex digits
        std::string path;    // relative to the install root, '/' separated
        uint64_t size = 0;
        bool executable = false;
    };

    struct Manifest {
        std::string version;
        std::string archive;  // the archive asset's file name
        std::string archive_sha256;
        std::string top;  // the folder inside the archive that holds the files
        uint64_t archive_size = 0;
        std::vector<Entry> files;
    };

    Updater(std::filesystem::path folder, std::string exe_name, std::string version, std::string repo,
            std::function<void()> wake);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    Status status() const;
    bool busy() const { return worker_busy.load(); }

    void check();
    void install();
    // Starts folder/exe_name with `args`; true when it started.
    bool relaunch(const std::vector<std::string>& args) const;

    static const char* platform() { return "linux-x64"; }
    static int compare_versions(const std::string& a, const std::string& b);
    static bool parse_manifest(const std::string& text, Manifest& out);
    static std::string sha256_of_file(const std::filesystem::path& file);

    const std::filesystem::path& install_root() const { return root; }

  private:
    void set(State s, const std::string& message);
    void run(void (Updater::*job)());
    void check_work();
    void do_check();
    void install_work();
    void do_install();

    std::filesystem::path folder;
    std::filesystem::path root;
    std::string exe_name;
    std::string version;
    std::string repo;
    std::function<void()> on_change;
    mutable std::mutex mutex;
    Status current;
    std::thread worker;
    std::atomic<bool> worker_busy{false};
    Manifest newest;
    Manifest installed;
    std::string archive_url;
    std::vector<unsigned> changed;
};

}  // namespace launcher
