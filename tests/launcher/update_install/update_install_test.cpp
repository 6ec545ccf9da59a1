// The updater end to end against our own release host on 127.0.0.1: the
// check, the install with its rollback, failures that leave the install as it
// was, and a launcher killed part-way through placing files.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "common/temp_dir.h"
#include "launcher/update.h"
#include "launcher/update_fetch.h"
#include "launcher/update_install/release_host.h"
#include "launcher/update_journal.h"
#include "launcher/update_sha256.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using morvane::test::ReadFile;
using morvane::test::WriteFile;

// Hex digest in the form that the manifest's archive and file lines carry.
std::string sha(const std::string& bytes) {
    Sha256 s;
    s.update(bytes.data(), bytes.size());
    return Sha256::hex(s.finish());
}

// The launcher in these releases is a shell script that writes its own version to the file named
// by UPDATER_MARKER. echo adds a newline, so the tests compare with "0.1.0\n".
std::string script(const std::string& version) {
    return "#!/bin/sh\necho " + version + " > \"$UPDATER_MARKER\"\n";
}

// The path is relative to the install folder, and to the top folder inside the archive. The flag
// decides both the mode on disk (0755 or 0644) and the "x" or "-" in the manifest.
struct File {
    std::string path, bytes;
    bool executable;
};

// The installed release (0.1.0) and the new one (0.2.0). Five files change,
// one is new, one stays, one is dropped, one is dropped but was edited.
const std::vector<File> kOld = {
    {"corvessa1-launcher", script("0.1.0"), true},
    {"data/a.txt", "old a", false},
    {"data/c.txt", "old c", false},
    {"data/d.txt", "old d", false},
    {"data/e.txt", "old e", false},
    {"lib/same.txt", "same", false},
    {"stale.txt", "stale", false},
    {"edited.txt", "as released", false},
};
// The order matters: the tests that make the third rename fail expect it to be data/c.txt, after
// the launcher and data/a.txt. data/e.txt changes its mode as well as its bytes.
const std::vector<File> kNew = {
    {"corvessa1-launcher", script("0.2.0"), true},
    {"data/a.txt", "new a", false},
    {"data/c.txt", "new c", false},
    {"data/d.txt", "new d", false},
    {"data/e.txt", "new e", true},
    {"lib/same.txt", "same", false},
    {"data/new/b.txt", "new b", false},
};

// Keeps the order of the files as given. The archive line must bring its own newline. "new a" at
// data/a.txt becomes "file", its digest, then "5 - data/a.txt".
std::string manifest(const std::string& version, const std::vector<File>& files, const std::string& archive_line) {
    std::string text = "recomp-update 2\nversion " + version + "\n" + archive_line + "top corvessa1\n";
    for (const auto& f : files) {
        text += "file " + sha(f.bytes) + " " + std::to_string(f.bytes.size()) + (f.executable ? " x " : " - ") +
                f.path + "\n";
    }
    return text;
}

// Every path under `root` with its kind, mode and bytes (the lock file aside).
std::map<std::string, std::string> tree(const fs::path& root) {
    // Keyed by relative path, so two trees compare equal whatever order the folders were read in.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (rel == ".update.lock") continue;
        struct stat st;
        // lstat describes a link itself, not its target, and the iterator does not go into linked
        // folders. A linked folder is thus one entry, and what lies behind it needs a tree() of
        // its own.
        lstat(it->path().c_str(), &st);
        std::string value = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) value += ":" + ReadFile(it->path());
        out[rel] = value;
    }
    return out;
}

// Each test gets a fresh host, an installed 0.1.0 under root and a published 0.2.0. The usual path
// is checked(), then install(), then a comparison of tree(root) with old_tree, which SetUp took
// before an Updater touched the folder.
class UpdaterHost : public ::testing::Test {
  protected:
    void SetUp() override {
        host = std::make_unique<morvane::test::ReleaseHost>(work.path());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // server.
        ASSERT_TRUE(host->running()) << "the test's release host did not start";
        root = work / "install";
        for (const auto& f : kOld) put(root, f);
        // Written over the released bytes, so the file no longer matches its digest in the 0.1.0
        // manifest. player.txt is in neither manifest.
        WriteFile(root / "edited.txt", "edited by the player");
        WriteFile(root / "player.txt", "mine");
        // Taken after the player's changes, so that they count as part of the state to be kept.
        old_tree = tree(root);

        const fs::path build = work / "build" / "corvessa1";
        for (const auto& f : kNew) put(build, f);
        // With -C the member names start at "corvessa1/", which is the folder that the manifest's
        // "top" line names.
        ASSERT_EQ(std::system(("tar -cf '" + (host->files() / "corvessa1-0.2.0.tar").string() + "' -C '" +
                               (work / "build").string() + "' corvessa1")
                                  .c_str()),
                  0);
        // Must follow tar, because the digest and size are read from the finished archive.
        publish_archive(host->files() / "corvessa1-0.2.0.tar");
        WriteFile(host->files() / "m010.txt",
                  manifest("0.1.0", kOld, "archive " + std::string(64, '0') + " 1 corvessa1-0.1.0.tar\n"));
        WriteFile(host->files() / "releases.json", releases("m020.txt"));
        // The port differs from host to host, so the address has to be set anew for each test. The
        // CA file lets curl accept the host's certificate.
        setenv("RECOMP_UPDATE_RELEASES", host->url("releases.json").c_str(), 1);
        setenv("CURL_CA_BUNDLE", host->ca().c_str(), 1);
        setenv("UPDATER_MARKER", (work / "marker").c_str(), 1);
        g_update_seam = nullptr;
    }
    void TearDown() override {
        // The environment and the hook belong to the whole process; left set, they would reach the
        // next test.
        unsetenv("RECOMP_UPDATE_RELEASES");
        unsetenv("CURL_CA_BUNDLE");
        g_update_seam = nullptr;
    }

    static void put(const fs::path& base, const File& f) {
        fs::create_directories((base / f.path).parent_path());
        WriteFile(base / f.path, f.bytes);
        // Set outright rather than left to the umask, since the tests compare modes exactly.
        fs::permissions(base / f.path, f.executable ? fs::perms(0755) : fs::perms(0644));
    }

    // The 0.2.0 manifest for the archive at `archive` (served under its name).
    void publish_archive(const fs::path& archive, const std::string& version = "0.2.0") {
        // Describes the archive as it is now. A case that alters the tar and wants to get past the
        // digest check must call this again; one that wants a mismatch must not. The file lines
        // come from kNew whatever the archive really holds.
        const std::string bytes = ReadFile(archive);
        archive_size = bytes.size();
        WriteFile(host->files() / "m020.txt", manifest(version, kNew,
                                                       "archive " + sha(bytes) + " " + std::to_string(bytes.size()) +
                                                           " " + archive.filename().string() + "\n"));
    }

    std::string release(const std::string& tag, const std::string& manifest_name, bool draft, bool pre,
                        const std::string& asset = "update-linux-x64.txt") {
        // The strings go into the JSON unescaped, so they must hold no quotation marks or
        // backslashes.
        return std::string("{\"tag_name\":\"") + tag + "\",\"draft\":" + (draft ? "true" : "false") +
               ",\"prerelease\":" + (pre ? "true" : "false") + ",\"html_url\":\"" + host->url("page/" + tag) +
               "\",\"assets\":[{\"name\":\"" + asset + "\",\"browser_download_url\":\"" + host->url(manifest_name) +
               "\"}]}";
    }
    // 0.1.0, 0.2.0, a draft, a pre-release and one without our asset.
    std::string releases(const std::string& newest_manifest) {
        // The entries to be passed over come first and have higher versions than 0.2.0, so taking
        // the first or the highest one would fail the tests.
        return "[" + release("v0.9.0", "m020.txt", true, false) + "," +
               release("v0.5.0-rc.1", "m020.txt", false, true) + "," +
               release("v0.8.0", "m020.txt", false, false, "update-other.txt") + "," +
               release("v0.2.0", newest_manifest, false, false) + "," + release("v0.1.0", "m010.txt", false, false) +
               "]";
    }

    static void wait(Updater& u) {
        // Gives up after 3000 naps of 10 ms, about 30 seconds. The assertion leaves only this
        // helper; the calling test records the failure and runs on.
        for (int i = 0; i < 3000 && u.busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(u.busy());
    }
    std::unique_ptr<Updater> checked() {
        // On the heap so that a test can destroy the Updater early and start another on the same
        // folder.
        auto u = std::make_unique<Updater>(root, kLauncherExe, kLauncherVersion, "owner/name", nullptr);
        u->check();
        wait(*u);
        return u;
    }
    Updater::Status install(Updater& u) {
        // Works only after a check that ended in "available"; otherwise the request is dropped and
        // the status stays as it was.
        u.install();
        wait(u);
        return u.status();
    }
    // The installed launcher still starts and says which version it is.
    std::string launcher_says() {
        // Removed first, so that a launcher that does not start cannot pass with the answer of an
        // earlier run. std::system waits for the script, so the marker can be read straight away.
        fs::remove(work / "marker");
        std::system(("'" + (root / kLauncherExe).string() + "'").c_str());
        return ReadFile(work / "marker");
    }

    morvane::test::TempDir work;
    std::unique_ptr<morvane::test::ReleaseHost> host;
    fs::path root;
    std::map<std::string, std::string> old_tree;
    uint64_t archive_size = 0;
};

TEST_F(UpdaterHost, CheckFindsTheNewestRelease) {
    auto u = checked();
    const auto s = u->status();
    EXPECT_EQ(s.state, Updater::available);
    // The size is rounded up to whole thousands: 10240 bytes give (10240 + 999) / 1000 = 11 KB.
    // The six files are the five that change and data/new/b.txt; dropped files are not counted.
    EXPECT_EQ(s.message, "You have 0.1.0. The download is " + std::to_string((archive_size + 999) / 1000) +
                             " KB; 6 files change.");
    EXPECT_EQ(s.version, "0.2.0");
    EXPECT_EQ(s.page, host->url("page/v0.2.0"));
    EXPECT_TRUE(s.download.empty());
    const std::string log = host->log();
    EXPECT_NE(log.find("GET /releases.json UA=recomp-launcher ACCEPT=application/vnd.github+json"), std::string::npos)
        << log;
    EXPECT_NE(log.find("GET /m020.txt"), std::string::npos);
    // The manifest of the installed version is fetched too. Of the two, only that one lists
    // stale.txt and edited.txt.
    EXPECT_NE(log.find("GET /m010.txt"), std::string::npos);
    // A check alone must write nothing into the install, apart from the lock file that tree()
    // skips.
    EXPECT_EQ(tree(root), old_tree);
}

TEST_F(UpdaterHost, InstallPlacesTheReleaseAndRelaunches) {
    auto u = checked();
    const auto s = install(*u);
    ASSERT_EQ(s.state, Updater::restarting) << s.message;
    EXPECT_EQ(s.message, "Starting the new version…");
    EXPECT_EQ(s.progress, 1.0);
    for (const auto& f : kNew) {
        EXPECT_EQ(ReadFile(root / f.path), f.bytes) << f.path;
        EXPECT_EQ(fs::status(root / f.path).permissions(), f.executable ? fs::perms(0755) : fs::perms(0644)) << f.path;
    }
    // Both files are gone from the new release, but only stale.txt still has its released bytes.
    // That is why it is removed while edited.txt stays.
    EXPECT_FALSE(fs::exists(root / "stale.txt"));
    EXPECT_EQ(ReadFile(root / "edited.txt"), "edited by the player");
    EXPECT_EQ(ReadFile(root / "player.txt"), "mine");
    EXPECT_FALSE(fs::exists(root / ".update"));
    // 7 released files, edited.txt and player.txt, and the folders data, data/new and lib make 12
    // entries. A leftover of any other name would raise the count.
    EXPECT_EQ(tree(root).size(), kNew.size() + 2 /* player's files */ + 3 /* folders */);

    ASSERT_TRUE(u->relaunch({}));
    // The new launcher may write its marker after relaunch() has returned, so the test looks for
    // it for up to 5 seconds.
    for (int i = 0; i < 500 && ReadFile(work / "marker").empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile(work / "marker"), "0.2.0\n");
}

// A check asked for while one runs is dropped.
TEST_F(UpdaterHost, OneJobAtATime) {
    Updater u(root, kLauncherExe, kLauncherVersion, "owner/name", nullptr);
    u.check();
    // Must hold as soon as check() returns, not just once the job gets going; otherwise the second
    // check below could slip in.
    EXPECT_TRUE(u.busy());
    u.check();
    u.install();  // not available yet: nothing
    wait(u);
    EXPECT_EQ(u.status().state, Updater::available);
    // Counts the requests for the release list in the host's log, which shows how many checks
    // really ran.
    auto count = [&] {
        const std::string log = host->log();
        size_t n = 0;
        for (size_t at = log.find("GET /releases.json"); at != std::string::npos;
             at = log.find("GET /releases.json", at + 1))
            ++n;
        return n;
    };
    // Had the second check been queued instead of dropped, this would be 2.
    EXPECT_EQ(count(), 1u);
    u.check();
    wait(u);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(tree(root), old_tree);
}

// Hostile or broken answers and archives: each gives its sentence and leaves
// the install exactly as it was.
TEST_F(UpdaterHost, FailuresLeaveTheInstallAlone) {
    const fs::path files = host->files();
    const std::string tar_path = (files / "corvessa1-0.2.0.tar").string();
    // Builds an archive through Python's tarfile, which takes member names and link targets as
    // given. It is then published again so that digest and size match; the update gets past those
    // checks and has to fail on the contents. Attributes are set before the size, because only
    // regular members carry data.
    auto hostile_tar = [&](const std::string& python) {
        const fs::path py = work / "make_tar.py";
        WriteFile(py,
                  "import io, sys, tarfile\nt = tarfile.open(sys.argv[1], 'w')\n"
                  "def add(name, data=b'', **kw):\n"
                  "    i = tarfile.TarInfo(name)\n"
                  "    for k, v in kw.items(): setattr(i, k, v)\n"
                  "    i.size = len(data) if i.type == tarfile.REGTYPE else 0\n"
                  "    t.addfile(i, io.BytesIO(data))\n" +
                      python + "\nt.close()\n");
        ASSERT_EQ(std::system(("python3 '" + py.string() + "' '" + tar_path + "'").c_str()), 0);
        publish_archive(tar_path);
    };
    // Files of the real release, as the hostile archives carry them.
    std::string real_files;
    // The bytes travel as hex so that the quotes and newlines in the launcher script cannot break
    // the Python source: "new a" becomes 6e65772061.
    for (const auto& f : kNew) {
        real_files += "add('corvessa1/" + f.path + "', " + "bytes.fromhex('";
        // Unsigned, so that a byte above 0x7f would still print as two digits.
        for (unsigned char c : f.bytes) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", c);
            real_files += h;
        }
        real_files += "'))\n";
    }
    const std::string check_failed = "Couldn't check for a new version: ";
    const std::string not_changed = " Nothing was changed.";
    // arrange spoils one thing on a freshly restored host and install. at_install tells whether
    // the check must still succeed and the failure come from install(). message is the whole
    // sentence shown to the player.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool at_install;
        std::string message;
    };
    // The lambdas hold references to the locals above and run later, one per round of the loop
    // below, not while the table is built.
    const std::vector<Case> cases = {
        {"list not JSON", [&] { WriteFile(files / "releases.json", "<html>"); }, false,
         check_failed + "GitHub's answer could not be read."},
        {"list not an array", [&] { WriteFile(files / "releases.json", "{\"message\":\"x\"}"); }, false,
         check_failed + "GitHub's answer could not be read."},
        {"list missing", [&] { fs::remove(files / "releases.json"); }, false,
         check_failed + "the file was not found on the server."},
        {"address with a space",
         [&] { setenv("RECOMP_UPDATE_RELEASES", (host->url("releases.json") + " x").c_str(), 1); }, false,
         check_failed + "the file was not found on the server."},
        {"plain http address",
         [&] { setenv("RECOMP_UPDATE_RELEASES", ("http" + host->url("releases.json").substr(5)).c_str(), 1); }, false,
         check_failed + "the file was not found on the server."},
        {"list endless", [&] { setenv("RECOMP_UPDATE_RELEASES", host->url("endless").c_str(), 1); }, false,
         check_failed + "the download failed (curl 63)."},
        {"list oversized", [&] { WriteFile(files / "releases.json", "[" + std::string(2 << 20, ' ') + "]"); }, false,
         check_failed + "the download failed (curl 63)."},
        {"redirect to http", [&] { setenv("RECOMP_UPDATE_RELEASES", host->url("redirect-http").c_str(), 1); }, false,
         check_failed + "the download failed (curl 1)."},
        {"unknown CA", [&] { setenv("CURL_CA_BUNDLE", "/dev/null", 1); }, false,
         check_failed + "the download failed (curl 77)."},
        {"manifest version not the tag", [&] { publish_archive(tar_path, "0.3.0"); }, false,
         "Version 0.2.0 is out, but its list of files could not be read."},
        {"manifest missing", [&] { WriteFile(files / "releases.json", releases("nothing.txt")); }, false,
         "Version 0.2.0 is out, but its list of files couldn't be downloaded: the file was not found on the "
         "server."},
        {"archive byte flipped",
         [&] {
             // One bit changes and the manifest is not published again. The size still fits, so
             // only the digest can give this away.
             std::string bytes = ReadFile(tar_path);
             bytes[600] ^= 1;
             WriteFile(tar_path, bytes);
         },
         true, "Couldn't update: the download was not what the release says it is." + not_changed},
        {"archive truncated",
         [&] {
             fs::create_directories(files / "truncated");
             // The archive is served from /truncated/: its first half, and curl is content.
             WriteFile(files / "releases.json", releases("truncated/m020.txt"));
             fs::copy_file(files / "m020.txt", files / "truncated" / "m020.txt");
             fs::copy_file(tar_path, files / "truncated" / "corvessa1-0.2.0.tar");
         },
         true, "Couldn't update: the download was not what the release says it is." + not_changed},
        {"archive larger than listed",
         [&] {
             std::string m = ReadFile(files / "m020.txt");
             // The blanks on both sides keep the number from matching digits inside a digest. With
             // half the real size listed, the transfer runs past the limit and curl stops with 63,
             // its code for a file that is too large.
             const std::string size = " " + std::to_string(archive_size) + " ";
             m.replace(m.find(size), size.size(), " " + std::to_string(archive_size / 2) + " ");
             WriteFile(files / "m020.txt", m);
         },
         true, "Couldn't update: the download failed (curl 63)." + not_changed},
        {"archive that never ends",
         [&] {
             std::string m = ReadFile(files / "m020.txt");
             // 19 is the length of the archive's name. "/endless" sends no Content-Length, so the
             // limit has to act on the bytes as they arrive.
             m.replace(m.find("corvessa1-0.2.0.tar"), 19, "endless");
             WriteFile(files / "m020.txt", m);
         },
         true, "Couldn't update: the download failed (curl 63)." + not_changed},
        {"not a tar",
         [&] {
             // Published again below, so digest and size are right and the failure comes from
             // unpacking.
             WriteFile(tar_path, std::string(4096, 'x'));
             publish_archive(tar_path);
         },
         true, "Couldn't update: the download could not be unpacked (2)." + not_changed},
        {"member with ..", [&] { hostile_tar(real_files + "add('corvessa1/../../evil.txt', b'x')"); }, true,
         "Couldn't update: the download could not be unpacked (2)." + not_changed},
        {"absolute member", [&] { hostile_tar(real_files + "add('/tmp/updater-evil', b'x')"); }, true,
         "Couldn't update: the download could not be unpacked (0)." + not_changed},
        {"symlink listed as a file",
         [&] {
             // Cuts out the line that adds data/a.txt, from its start to the start of the
             // data/c.txt line, and adds the same name as a link instead. This needs the two to
             // stay neighbours in kNew.
             hostile_tar(real_files.substr(0, real_files.find("add('corvessa1/data/a.txt'")) +
                         real_files.substr(real_files.find("add('corvessa1/data/c.txt'")) +
                         "add('corvessa1/data/a.txt', type=tarfile.SYMTYPE, linkname='/etc/passwd')");
         },
         true, "Couldn't update: the download could not be unpacked (0)." + not_changed},
        {"symlinked folder with a file behind it",
         [&] {
             // The link comes before the real files, so lib/same.txt would be written through it
             // into the work folder if it were followed.
             hostile_tar("add('corvessa1/lib', type=tarfile.SYMTYPE, linkname='" + work.path().string() + "')\n" +
                         real_files);
         },
         true, "Couldn't update: the download could not be unpacked (2)." + not_changed},
        {"hard link to an absolute path",
         [&] { hostile_tar(real_files + "add('corvessa1/hard', type=tarfile.LNKTYPE, linkname='/etc/hostname')"); },
         true, "Couldn't update: the download could not be unpacked (2)." + not_changed},
        {"a listed path is a folder",
         [&] {
             // This case changes the install itself, so old_tree is taken again; the update must
             // leave the folder in place of the file as it found it.
             fs::remove(root / "data/d.txt");
             fs::create_directories(root / "data/d.txt");
             old_tree = tree(root);
         },
         true, "Couldn't update: data/d.txt couldn't be moved aside." + not_changed},
    };
    // Copies of both sides before a case has touched them; every round starts from these.
    const auto pristine_files = work / "pristine-host";
    fs::copy(files, pristine_files, fs::copy_options::recursive);
    const auto pristine_root = work / "pristine-root";
    fs::copy(root, pristine_root, fs::copy_options::recursive);
    const auto pristine_tree = old_tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(files);
        // Put back at the same path. The server opens files by name for each request, so it needs
        // no restart.
        fs::copy(pristine_files, files, fs::copy_options::recursive);
        fs::remove_all(root);
        fs::copy(pristine_root, root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        old_tree = pristine_tree;
        // Some cases point these variables elsewhere, so they are set back before arrange runs,
        // not after, which would undo the case.
        setenv("RECOMP_UPDATE_RELEASES", host->url("releases.json").c_str(), 1);
        setenv("CURL_CA_BUNDLE", host->ca().c_str(), 1);
        c.arrange();
        auto u = checked();
        Updater::Status s = u->status();
        if (c.at_install) {
            // Shows that the check had nothing to complain about, so the failure below belongs to
            // the install step.
            ASSERT_EQ(s.state, Updater::available) << s.message;
            s = install(*u);
        }
        EXPECT_EQ(s.state, Updater::failed);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(tree(root), old_tree);
        EXPECT_EQ(launcher_says(), "0.1.0\n");
        // Outside the install, so tree() could not see it; this is where the absolute member would
        // have landed.
        EXPECT_FALSE(fs::exists("/tmp/updater-evil"));
    }
}

// With the release list named in the environment, file:// addresses work for
// the list, the manifest and the archive alike: a release laid out in a folder.
TEST_F(UpdaterHost, FileAddressesUnderTheOverride) {
    // The archive goes next to the manifest, because the manifest gives only its file name.
    const fs::path local = work / "local";
    fs::create_directories(local);
    for (const char* name : {"corvessa1-0.2.0.tar", "m020.txt", "m010.txt"}) {
        fs::copy_file(host->files() / name, local / name);
    }
    // The list has no entry for 0.1.0, so the manifest of the installed version cannot be found
    // through it. The test therefore looks only at the files of the new release.
    const std::string list =
        "[{\"tag_name\":\"v0.2.0\",\"draft\":false,\"prerelease\":false,"
        "\"html_url\":\"https://example.invalid/r\",\"assets\":[{\"name\":"
        "\"update-linux-x64.txt\",\"browser_download_url\":\"file://" +
        (local / "m020.txt").string() + "\"}]}]";
    WriteFile(local / "releases.json", list);
    setenv("RECOMP_UPDATE_RELEASES", ("file://" + (local / "releases.json").string()).c_str(), 1);
    auto u = checked();
    ASSERT_EQ(u->status().state, Updater::available) << u->status().message;
    const auto s = install(*u);
    ASSERT_EQ(s.state, Updater::restarting) << s.message;
    for (const auto& f : kNew) EXPECT_EQ(ReadFile(root / f.path), f.bytes) << f.path;
    // An empty log shows that nothing was fetched from the https host.
    EXPECT_EQ(host->log(), "");
}

// Which addresses reach curl: https always, file:// only while the release
// list is named in the environment (even as an empty value), nothing with a
// blank, a control byte or a quotation mark, never plain http.
TEST(UpdateAddresses, AllowedOnlyAsSafeAndVerified) {
    struct Case {
        const char* url;
        bool plain, overridden;
    } cases[] = {
        {"https://h/a", true, true},
        {"file:///tmp/a", false, true},
        {"http://h/a", false, false},
        {"https://h/a b", false, false},
        {"https://h/\x7f", false, false},
        {"https://h/\"a", false, false},
        {"https://h/'a", false, false},
        {"https://h/a\tb", false, false},
        {"ftp://h/a", false, false},
        {"HTTPS://h/a", false, false},
        {"", false, false},
    };
    for (const char* value : {"", "file:///x"}) {
        for (const Case& c : cases) {
            // Both states are tried for each row, which works because url_allowed() looks at the
            // environment on every call.
            unsetenv("RECOMP_UPDATE_RELEASES");
            EXPECT_EQ(url_allowed(c.url), c.plain) << c.url;
            setenv("RECOMP_UPDATE_RELEASES", value, 1);
            EXPECT_EQ(url_allowed(c.url), c.overridden) << c.url << " with the list named as '" << value << "'";
        }
    }
    unsetenv("RECOMP_UPDATE_RELEASES");
}

// The third of five changed files cannot be put in place: the first two new
// files go, the old ones come back, and the message names the third.
TEST_F(UpdaterHost, RollbackRestoresEveryFile) {
    // Static so that the hook can count without a capture. A static keeps its value if the test
    // runs again in the same process, hence the reset.
    static int renames;
    renames = 0;
    // Returning false makes the operation count as failed. The counter moves only for "rename", so
    // the third one is data/c.txt; later operations pass, and the rollback can do its work.
    g_update_seam = [](const char* op, const fs::path&) { return std::string(op) != "rename" || ++renames != 3; };
    auto u = checked();
    const auto s = install(*u);
    EXPECT_EQ(s.state, Updater::failed);
    EXPECT_EQ(s.message, "Couldn't update: data/c.txt couldn't be put in place. Nothing was changed.");
    EXPECT_EQ(tree(root), old_tree);
    EXPECT_EQ(launcher_says(), "0.1.0\n");
}

// The second changed file lies in a folder linked into /dev/shm, another file
// system: its old copy cannot be kept as a hard link (EXDEV), so the first
// file placed goes back and nothing changes, there or here.
TEST_F(UpdaterHost, OtherFileSystemRollsBack) {
    // The process id keeps test runs side by side apart; a folder left over under the same id is
    // removed first.
    const fs::path shm = fs::path("/dev/shm") / ("updater-test-" + std::to_string(getpid()));
    fs::remove_all(shm);
    fs::create_directories(shm);
    fs::copy(root / "data", shm / "data", fs::copy_options::recursive);
    fs::remove_all(root / "data");
    fs::create_directory_symlink(shm / "data", root / "data");
    // Taken again because data is now a link. tree(root) shows it as a single entry, so the files
    // behind it get their own snapshot below.
    old_tree = tree(root);
    const auto shm_tree = tree(shm);
    auto u = checked();
    const auto s = install(*u);
    EXPECT_EQ(s.state, Updater::failed);
    EXPECT_EQ(s.message, "Couldn't update: data/a.txt couldn't be moved aside. Nothing was changed.");
    EXPECT_EQ(tree(root), old_tree);
    EXPECT_EQ(tree(shm), shm_tree);
    // The launcher is placed before data/a.txt, so this shows that it was put back.
    EXPECT_EQ(launcher_says(), "0.1.0\n");
    fs::remove_all(shm);
}

// The install lies on a small, nearly full file system (a tmpfs in a private
// mount namespace): the download fails for want of room and nothing changes.
TEST_F(UpdaterHost, DiskFullChangesNothing) {
    const fs::path small = work / "small";
    const fs::path result = work / "result";
    fs::create_directories(small);
    // The mount is made in a child so that it vanishes with the child's namespace and the test
    // process never sees it.
    const pid_t pid = fork();
    if (pid == 0) {
        // Mounts may be shared between namespaces, so everything is made private first; otherwise
        // the tmpfs could show up outside the child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
            // 77 tells the parent to skip the test, since a private namespace needs rights that
            // the user may not have. _exit also keeps the child from running destructors that
            // would remove the parent's work folder.
            _exit(77);
        }
        fs::copy(root, small / "install", fs::copy_options::recursive);
        const auto before = tree(small / "install");
        // Leave about 4 KiB: less than the archive needs.
        for (size_t size = 1024;; size += 1024) {
            WriteFile(small / "filler", std::string(size, 'f'));
            // The filler grows by 1 KiB a round until a write falls short; the file then holds
            // just what fitted.
            if (fs::file_size(small / "filler") != size) break;
        }
        fs::resize_file(small / "filler", fs::file_size(small / "filler") - 4096);
        Updater u(small / "install", kLauncherExe, kLauncherVersion, "owner/name", nullptr);
        u.check();
        while (u.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        u.install();
        while (u.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Also catches a partial download left behind, as that would be an extra entry in the
        // tree.
        const bool same = tree(small / "install") == before;
        // The result file lies outside the full tmpfs, so it can still be written. It carries the
        // outcome to the parent, which would not see an assertion that failed in here.
        WriteFile(result, u.status().message + (same ? "|same" : "|changed"));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    // 23 is curl's code for a failed write of the received data.
    EXPECT_EQ(ReadFile(result), "Couldn't update: the download failed (curl 23). Nothing was changed.|same");
}

// A restore that fails keeps the staging folder and says so; the next
// launcher finishes the rollback.
TEST_F(UpdaterHost, FailedRestoreKeepsTheOldCopies) {
    static int renames;
    renames = 0;
    // Two failures in a row: the third rename starts the rollback, then putting data/a.txt back
    // fails as well. Other restores go through, so a single file is left in its new state.
    g_update_seam = [](const char* op, const fs::path& path) {
        if (std::string(op) == "rename") return ++renames != 3;
        return !(std::string(op) == "restore" && path.filename() == "a.txt");
    };
    auto u = checked();
    const auto s = install(*u);
    EXPECT_EQ(s.state, Updater::failed);
    EXPECT_EQ(s.message,
              "Couldn't update: data/c.txt couldn't be put in place. The old data/a.txt could not be put "
              "back; it is kept in " +
                  (root / ".update" / "old").string() + ".");
    EXPECT_TRUE(fs::exists(root / ".update"));
    EXPECT_EQ(ReadFile(root / "data/a.txt"), "new a");
    // The hook must be cleared before the next Updater is made, or it would refuse to restore
    // a.txt once more.
    u.reset();
    g_update_seam = nullptr;
    // The constructor alone finishes the rollback; neither check() nor install() is called before
    // the trees are compared.
    Updater next(root, kLauncherExe, kLauncherVersion, "owner/name", nullptr);
    EXPECT_EQ(tree(root), old_tree);
}

// A launcher killed before each file operation of the placing: the next one
// brings back the old tree, or keeps the new one once the journal committed.
// While the killed one still runs (stopped), a second one leaves it alone.
TEST_F(UpdaterHost, KilledInstallIsRolledBackOrKept) {
    const fs::path ops = work / "ops";
    std::map<std::string, std::string> new_tree;
    // Each round lets the child get one operation further. There is no limit here: the loop ends
    // in the round where the child gets through without being stopped.
    for (int stop_at = 1;; ++stop_at) {
        SCOPED_TRACE(stop_at);
        // The child appends to this file, so lines from the round before would spoil the count of
        // journal writes.
        fs::remove(ops);
        const pid_t pid = fork();
        if (pid == 0) {
            static fs::path log;
            static int left;
            log = ops;
            left = stop_at;
            g_update_seam = [](const char* op, const fs::path&) {
                // Written before the operation takes place, and closed at the end of the
                // statement, so the name is in the file when the process stops.
                std::ofstream(log, std::ios::app) << op << "\n";
                // SIGSTOP halts the whole process, whichever thread raises it, so nothing moves on
                // while the parent looks at the folder.
                if (--left == 0) raise(SIGSTOP);
                return true;
            };
            Updater u(root, kLauncherExe, kLauncherVersion, "owner/name", nullptr);
            u.check();
            while (u.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            u.install();
            while (u.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            _exit(u.status().state == Updater::restarting ? 0 : 1);
        }
        int status = 0;
        // WUNTRACED makes waitpid return for a stopped child as well; without it the parent would
        // wait forever.
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        if (WIFEXITED(status)) {
            // Every operation passed without a stop: the install finished.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            // Guards against a hook that is hardly ever called: at least ten rounds must have
            // ended in a stop.
            EXPECT_GT(stop_at, 10);
            break;
        }
        ASSERT_TRUE(WIFSTOPPED(status));
        {
            Updater second(root, kLauncherExe, kLauncherVersion, "owner/name", nullptr);
            EXPECT_TRUE(fs::exists(root / ".update")) << "a running install's folder was removed";
        }
        kill(pid, SIGKILL);
        // Waits until the killed process is really gone, so that the next Updater does not meet it
        // as still running.
        waitpid(pid, &status, 0);
        const std::string done = ReadFile(ops);
        // The operation it stopped before did not happen; a committed journal
        // is the second journal write.
        size_t journals = 0;
        // Cuts off the last line, the operation that was announced but not done.
        // "journal\nrename\n" becomes "journal\n". With a single line rfind finds nothing, and
        // npos + 1 wraps to 0, which leaves an empty string.
        const std::string completed = done.substr(0, done.rfind('\n', done.size() - 2) + 1);
        for (size_t at = completed.find("journal"); at != std::string::npos; at = completed.find("journal", at + 1)) {
            ++journals;
        }
        // The constructor does the recovery, so the staging folder must be gone as soon as it
        // returns.
        Updater next(root, kLauncherExe, kLauncherVersion, "owner/name", nullptr);
        EXPECT_FALSE(fs::exists(root / ".update"));
        const auto now = tree(root);
        // Stopped just before the second journal write, completed holds one, and the old release
        // must come back. From the next operation on it holds two, and the new release must stay.
        if (journals < 2) {
            EXPECT_EQ(now, old_tree) << done;
            EXPECT_EQ(launcher_says(), "0.1.0\n");
        } else {
            for (const auto& f : kNew) EXPECT_EQ(ReadFile(root / f.path), f.bytes) << f.path;
            EXPECT_EQ(launcher_says(), "0.2.0\n");
            // Put the old release back for the next round.
            fs::remove_all(root);
            for (const auto& f : kOld) put(root, f);
            WriteFile(root / "edited.txt", "edited by the player");
            WriteFile(root / "player.txt", "mine");
            // The next round compares with the same old_tree, so the rebuilt install has to match
            // it exactly, modes included. After a rollback the tree is already the old one and
            // needs no rebuilding.
            ASSERT_EQ(tree(root), old_tree);
        }
    }
}

}  // namespace
}  // namespace launcher
