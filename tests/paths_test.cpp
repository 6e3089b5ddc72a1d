// Where the game reads its data and keeps the player's files: portable and installed copies,
// the XDG data folder, and making that folder.
#include "services/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/settings.h"

namespace {

namespace fs = std::filesystem;

// One row of the table: a label for failure messages, the facts given and the places expected. The
// facts are positional: program folder, data beside it, folder writable, shared data folder,
// XDG_DATA_HOME, HOME.
struct PlaceCase {
  const char* what;
  PlaceFacts facts;
  GamePlaces expected;
};

// The facts are passed in, so made-up folders will do. Being writable is not enough for a portable
// copy: with shared data and none beside the program, files go to the user's folder. With no data
// anywhere a writable program folder is used for both. An unknown program folder gives empty names
// and counts as portable, even though shared data exists.
TEST(GamePlacesTest, ChoosesDataAndUserFolders) {
  const std::string shared = "/opt/k/share/kubelo";
  const PlaceCase cases[] = {
      {"build folder: everything beside the program",
       {"/src/build", true, true, "", "/x", "/home/a"},
       {"/src/build", "/src/build", true}},
      {"build folder wins over an installed copy on the same machine",
       {"/src/build", true, true, shared, "", "/home/a"},
       {"/src/build", "/src/build", true}},
      {"read-only unpacked copy: data beside, files in the XDG folder",
       {"/opt/game", true, false, "", "/x/data", "/home/a"},
       {"/opt/game", "/x/data/kubelo", false}},
      {"installed: shared data, files in the home's data folder",
       {"/opt/k/bin", false, true, shared, "", "/home/a b"},
       {shared, "/home/a b/.local/share/kubelo", false}},
      {"installed with XDG_DATA_HOME (trailing slash)",
       {"/opt/k/bin", false, false, shared, "/x/d'q/", "/home/a"},
       {shared, "/x/d'q/kubelo", false}},
      {"a relative XDG_DATA_HOME is ignored",
       {"/opt/k/bin", false, false, shared, "rel/data", "/home/a"},
       {shared, "/home/a/.local/share/kubelo", false}},
      {"no home at all: nowhere to keep files", {"/opt/k/bin", false, false, shared, "", ""}, {shared, "", false}},
      {"a relative HOME is not used", {"/opt/k/bin", false, false, shared, "", "home"}, {shared, "", false}},
      {"no data anywhere, writable: stays beside the program as before",
       {"/src/build", false, true, "", "/x", "/home/a"},
       {"/src/build", "/src/build", true}},
      {"no data anywhere, read-only: files go to the user's folder",
       {"/usr/bin", false, false, "", "", "/home/a"},
       {"/usr/bin", "/home/a/.local/share/kubelo", false}},
      {"program folder unknown: stays where it was started",
       {"", false, false, shared, "/x", "/home/a"},
       {"", "", true}},
  };
  for (const PlaceCase& c : cases) {
    // Adds the row's label to any failure below, as the checks are the same for every row.
    SCOPED_TRACE(c.what);
    const GamePlaces got = chooseGamePlaces(c.facts);
    EXPECT_EQ(got.dataFolder, c.expected.dataFolder);
    EXPECT_EQ(got.userFolder, c.expected.userFolder);
    EXPECT_EQ(got.portable, c.expected.portable);
  }
}

// Works with real folders and the real environment. Both belong to the whole process, so what a
// test changes is saved before it and put back after it.
class PathsOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space and the quotes in the name take such characters through every path built on it;
    // the process id keeps test programs running at the same time apart.
    dir = fs::temp_directory_path() / ("kubelo paths 'test' " + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    startFolder = cwd;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Kept apart from the value, because a variable that is unset and one that is empty must be
    // restored differently. The values are copied into strings, since setenv may invalidate what
    // getenv returned.
    hadXdg = xdg != nullptr;
    hadHome = home != nullptr;
    if (xdg) oldXdg = xdg;
    if (home) oldHome = home;
  }
  void TearDown() override {
    // Done before the folder is removed, so the process is not left standing in a deleted one.
    EXPECT_EQ(chdir(startFolder.c_str()), 0);
    if (hadXdg)
      setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    if (hadHome)
      setenv("HOME", oldHome.c_str(), 1);
    else
      unsetenv("HOME");
    // settleGamePlaces() writes this global, so a later test would otherwise inherit a path inside
    // the removed folder.
    settingsFilePath = "kubelo.sav";
    fs::remove_all(dir);
  }
  // The permission bits alone, without the file type. A path that cannot be examined gives 0,
  // which matches none of the modes expected here.
  static unsigned modeOf(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 0777) : 0u;
  }

  fs::path dir;
  std::string startFolder, oldXdg, oldHome;
  bool hadXdg = false, hadHome = false;
};

TEST_F(PathsOnDiskTest, MakeFoldersCreatesMissingParentsPrivately) {
  fs::create_directories(dir / "kept");
  // Set explicitly, because the mode of a newly created folder depends on the umask of whoever
  // runs the tests.
  fs::permissions(dir / "kept", fs::perms(0755));
  // Three folders are missing below the existing one. The backslash is an ordinary character in a
  // Linux name, so it must not split the third part in two.
  const fs::path target = dir / "kept" / "new one" / "deeper\\x" / "kubelo";
  EXPECT_TRUE(makeFolders(target.string(), 0700));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(modeOf(dir / "kept"), 0755u);  // what existed is left alone
  // The folders made on the way get the requested mode too, not just the last one.
  EXPECT_EQ(modeOf(dir / "kept" / "new one"), 0700u);
  EXPECT_EQ(modeOf(target), 0700u);
  EXPECT_TRUE(makeFolders(target.string() + "/", 0700));  // already there

  // A file where a folder should be: no folder, and the file stays.
  std::ofstream(dir / "file").put('x');
  // Here the file stands in the middle of the path, on the next line at its end; an existing path
  // counts as success only if it is a folder.
  EXPECT_FALSE(makeFolders((dir / "file" / "sub").string(), 0700));
  EXPECT_FALSE(makeFolders((dir / "file").string(), 0700));
  EXPECT_TRUE(fs::is_regular_file(dir / "file"));
  EXPECT_FALSE(makeFolders("", 0700));
}

TEST_F(PathsOnDiskTest, FactsComeFromTheEnvironment) {
  setenv("XDG_DATA_HOME", "/x y/data", 1);
  setenv("HOME", "/home/some one", 1);
  PlaceFacts facts = gatherPlaceFacts();
  EXPECT_EQ(facts.xdgDataHome, "/x y/data");
  EXPECT_EQ(facts.home, "/home/some one");
  // The test program's own folder: known, absolute, and without game data beside it.
  ASSERT_FALSE(facts.programFolder.empty());
  EXPECT_EQ(facts.programFolder[0], '/');
  // Compared with the disk and not with a fixed answer, so the check holds wherever the test
  // program was built.
  EXPECT_EQ(facts.datBesideProgram, fs::is_directory(fs::path(facts.programFolder) / "dat"));

  // Without HOME the account's home folder is used.
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  facts = gatherPlaceFacts();
  // An unset variable is reported as an empty string, so chooseGamePlaces() has one form of "not
  // given" to handle.
  EXPECT_EQ(facts.xdgDataHome, "");
  EXPECT_FALSE(facts.home.empty());
}

TEST_F(PathsOnDiskTest, ASaveFileNamedOnTheCommandLineIsUsedAndItsFolderNotMade) {
  // The parent folder is deliberately missing. A path the player named is taken as it is: its
  // folder becomes the user's folder, but making it is refused and nothing appears on disk.
  const std::string save = (dir / "no such" / "kubelo.sav").string();
  settleGamePlaces(save);
  EXPECT_EQ(settingsFilePath, save);
  EXPECT_EQ(userFilesFolder(), (dir / "no such").string());
  EXPECT_FALSE(makeUserFilesFolder());
  EXPECT_FALSE(fs::exists(dir / "no such"));

  // With a parent that exists the same call succeeds, so the refusal above was about the missing
  // folder and not about naming a file.
  settleGamePlaces((dir / "kubelo.sav").string());
  EXPECT_EQ(userFilesFolder(), dir.string());
  EXPECT_TRUE(makeUserFilesFolder());
}

}  // namespace
