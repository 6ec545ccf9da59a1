/*
 * Tests where the launcher keeps the player's files and how prepare_folders sets up a portable
 * folder, including the offer to copy existing files into it. The fixture points the per-user
 * folder into a temporary one, and Recording takes the place of the dialogs: it stores each
 * message and gives a fixed answer. The tests change the environment, the current folder and the
 * file size limit, which belong to the whole process, so they must not run in parallel threads.
 */
#include "launcher/folders.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using morvane::test::ReadFile;
using morvane::test::TempDir;
using morvane::test::WriteFile;

class FoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Values left from the shell that started the tests would change the folders chosen, so
        // they are cleared before each test.
        for (const char* name : {"CORVESSA1_HOME", "APPIMAGE", "APPDIR", "XDG_DATA_HOME"}) unsetenv(name);
        // The per-user folder SDL gives lies in this test's own folder.
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // SDL3 works on its own copy of the environment, which setenv doesn't change, so the
        // variable is set in both places.
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "XDG_DATA_HOME", (dir / "data").c_str(), true);
        setenv("HOME", (dir / "home").c_str(), 1);
    }
    // `answer` is the reply to each copy question: true copies, false starts afresh. The functions
    // hold `this`, so the prompts must not outlive the test.
    FolderPrompts Recording(bool answer) {
        FolderPrompts p;
        p.error = [this](const std::string& m) { errors.push_back(m); };
        p.warning = [this](const std::string& m) { warnings.push_back(m); };
        p.ask_copy = [this, answer](const std::string& q) {
            questions.push_back(q);
            return answer;
        };
        return p;
    }

    // GoogleTest makes a new fixture for each test, so the folder and the lists below start empty.
    TempDir dir;
    std::vector<std::string> errors, warnings, questions;
};

TEST_F(FoldersTest, InstallFolderCases) {
    // A null means the variable is unset. The bundle rows go up to the folder that holds Game.app,
    // but only where a .app folder is really there: /a/Contents/MacOS stays as it is. For an
    // AppImage the answer is the folder of the image file, not the mount point. Without APPDIR,
    // APPIMAGE is ignored.
    struct Case {
        const char* base;
        const char* appimage;
        const char* appdir;
        const char* install;
    } cases[] = {
        {"/opt/game/", nullptr, nullptr, "/opt/game"},
        {"/a/Game.app/Contents/MacOS/", nullptr, nullptr, "/a"},
        {"/a/Game.app/Contents/MacOS", nullptr, nullptr, "/a"},
        {"/a/Contents/MacOS/", nullptr, nullptr, "/a/Contents/MacOS"},
        {"/tmp/.mount_x/usr/bin/", "/x/y/Game.AppImage", "/tmp/.mount_x", "/x/y"},
        // APPIMAGE left over from another program: the base folder is not inside APPDIR.
        {"/opt/game/", "/x/y/Game.AppImage", "/tmp/.mount_x", "/opt/game"},
        {"/opt/game/", "/x/y/Game.AppImage", nullptr, "/opt/game"},
    };
    for (const Case& c : cases) {
        // Both are cleared for each row, or a row with a null would still see the value of the row
        // before.
        unsetenv("APPIMAGE");
        unsetenv("APPDIR");
        if (c.appimage) setenv("APPIMAGE", c.appimage, 1);
        if (c.appdir) setenv("APPDIR", c.appdir, 1);
        EXPECT_EQ(recomp::InstallFolder(c.base), fs::path(c.install)) << c.base;
    }
}

TEST_F(FoldersTest, PortableOnlyWithARegularPortableTxt) {
    EXPECT_EQ(recomp::PortableFolder(dir.path()), fs::path());
    // A folder with the right name must not switch portable mode on. An empty file, written below,
    // is enough.
    fs::create_directory(dir / "portable.txt");
    EXPECT_EQ(recomp::PortableFolder(dir.path()), fs::path());
    fs::remove(dir / "portable.txt");
    WriteFile(dir / "portable.txt", "");
    EXPECT_EQ(recomp::PortableFolder(dir.path()), dir / "user");
}

TEST_F(FoldersTest, PlayerFolderIsAlwaysAbsolute) {
    // Kept so the last line can go back: the temporary folder is removed after the test, and later
    // tests would otherwise start in a folder that is gone.
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    setenv("CORVESSA1_HOME", "rel/../home", 1);
    // "rel" doesn't exist, so "rel/../home" has to be shortened as text. canonical is needed
    // because the temporary path may itself go through a link.
    EXPECT_EQ(player_folder(), fs::canonical(dir.path()) / "home");
    setenv("CORVESSA1_HOME", "", 1);
    EXPECT_TRUE(player_folder().is_absolute());
    fs::current_path(here);
}

// With both CORVESSA1_HOME and portable.txt present the variable decides, so no "user" folder
// appears beside the launcher.
TEST_F(FoldersTest, HomeWinsOverPortableAndNothingIsProbed) {
    WriteFile(dir / "portable.txt", "");
    setenv("CORVESSA1_HOME", (dir / "home").c_str(), 1);
    EXPECT_TRUE(prepare_folders(true, dir.path(), Recording(true)));
    EXPECT_FALSE(fs::exists(dir / "user"));
    EXPECT_TRUE(questions.empty());
}

TEST_F(FoldersTest, UnwritablePortableFolderEndsTheLauncher) {
    WriteFile(dir / "portable.txt", "");
    WriteFile(dir / "user", "a file where the folder should be");  // root writes anywhere, so no folder can be made
    for (bool interactive : {true, false}) {
        errors.clear();
        // False even though the recorded answer is true: an unusable portable folder ends the
        // start before a copy could matter.
        EXPECT_FALSE(prepare_folders(interactive, dir.path(), Recording(true)));
        EXPECT_EQ(errors.size(), interactive ? 1u : 0u);  // screenshot mode: standard error only
    }
    EXPECT_EQ(ReadFile(dir / "user"), "a file where the folder should be");
}

TEST_F(FoldersTest, ProbeNeverWritesThroughALink) {
    WriteFile(dir / "portable.txt", "");
    fs::create_directories(dir / "user");
    WriteFile(dir / "target", "precious");
    // The link has the name of the probe's own file. Opening it for writing in the usual way would
    // follow the link and empty "target". The link must also still be there afterwards, so the
    // probe may not replace or delete it.
    fs::create_symlink(dir / "target", dir / "user" / ".writable");
    EXPECT_TRUE(prepare_folders(true, dir.path(), Recording(true)));
    EXPECT_EQ(ReadFile(dir / "target"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir / "user" / ".writable"));
}

TEST_F(FoldersTest, EmptyUserFolderAsksNothingAndIsRemoved) {
    WriteFile(dir / "portable.txt", "");
    // Asking for the per-user folder already creates it, as the next line checks. An empty one is
    // therefore no sign of earlier use: it must raise no question and is cleared away.
    const fs::path user = system_folder("Ostrelle");
    ASSERT_TRUE(fs::is_directory(user));
    EXPECT_TRUE(prepare_folders(true, dir.path(), Recording(true)));
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(fs::exists(user));
}

TEST_F(FoldersTest, CopyKeepsLinksAndIsAskedOnlyOnce) {
    WriteFile(dir / "portable.txt", "");
    const fs::path user = system_folder("Ostrelle");
    WriteFile(user / "settings.ini", "[features]\n");
    fs::create_directories(user / "saves");
    WriteFile(user / "saves" / "backup.bin", "backup");
    // The link's target is relative, so an unchanged copy of the link leads to the copied
    // backup.bin and not back to the old folder.
    fs::create_symlink("saves/backup.bin", user / "link");
    EXPECT_TRUE(prepare_folders(true, dir.path(), Recording(true)));
    ASSERT_EQ(questions.size(), 1u);
    // The question has to name the folder the files would come from.
    EXPECT_NE(questions[0].find(user.string()), std::string::npos);
    const fs::path copy = dir / "user" / "Ostrelle";
    EXPECT_EQ(ReadFile(copy / "settings.ini"), "[features]\n");
    EXPECT_EQ(ReadFile(copy / "saves" / "backup.bin"), "backup");
    EXPECT_TRUE(fs::is_symlink(copy / "link"));
    EXPECT_EQ(fs::read_symlink(copy / "link"), fs::path("saves/backup.bin"));
    EXPECT_TRUE(warnings.empty());
    // On the second start the portable folder already has its files, so the count of questions
    // stays at 1.
    EXPECT_TRUE(prepare_folders(true, dir.path(), Recording(true)));
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(FoldersTest, StartAfreshCopiesNothing) {
    WriteFile(dir / "portable.txt", "");
    // One file is enough to make the launcher ask. The answer below is no, so nothing may arrive
    // in the portable folder.
    WriteFile(system_folder("Ostrelle") / "settings.ini", "x");
    EXPECT_TRUE(prepare_folders(true, dir.path(), Recording(false)));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(fs::exists(dir / "user" / "Ostrelle" / "settings.ini"));
}

TEST_F(FoldersTest, ACutCopyLeavesNoHalfFile) {
    WriteFile(dir / "portable.txt", "");
    const fs::path user = system_folder("Ostrelle");
    WriteFile(user / "a.ini", "small");
    // 1 << 20 is 1048576 bytes, sixteen times the limit of 65536, while a.ini with its 5 bytes
    // fits.
    WriteFile(user / "b.bin", std::string(1 << 20, 'b'));
    // Files may not grow past 64 KiB: the large one fails part way.
    {
        morvane::test::FileSizeLimit limit(65536);
        ASSERT_TRUE(limit.ok());
        // Still true: a copy that fails in part gives a warning and doesn't stop the launcher.
        EXPECT_TRUE(prepare_folders(true, dir.path(), Recording(true)));
    }
    const fs::path copy = dir / "user" / "Ostrelle";
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 tests only the start of the text, because the reason after the
    // folder's name depends on the system.
    EXPECT_EQ(warnings[0].rfind("Not everything could be copied:\n" + user.string() + ": ", 0), 0u) << warnings[0];
    EXPECT_FALSE(fs::exists(copy / "b.bin"));
    // Looks at each name in the folder, so a half-written file left under a temporary name is
    // caught too.
    for (const auto& entry : fs::directory_iterator(copy)) {
        EXPECT_TRUE(entry.path().filename() == "a.ini") << entry.path();
    }
    // The source must still be whole, since the copy is incomplete.
    EXPECT_EQ(ReadFile(user / "b.bin").size(), size_t(1) << 20);
}

}  // namespace
