#include "services/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "services/settings.h"

// The installed data folder, seen from the installed program's folder and as installed. Into
// /usr the game is installed as Debian places games: /usr/games and /usr/share/games/kubelo.
#ifndef KUBELO_DATA_FROM_PROGRAM
#define KUBELO_DATA_FROM_PROGRAM "../share/kubelo"
#endif
#define KUBELO_GAMES_DATA_FROM_PROGRAM "../share/games/kubelo"
#ifndef KUBELO_INSTALL_DATA_DIR
#define KUBELO_INSTALL_DATA_DIR "/usr/local/share/kubelo"
#endif

namespace {

std::string g_userFolder;
bool g_createUserFolder = false;

bool isFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string programFolder() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = '\0';
  const std::string path(exe);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string accountHome() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
  return found->pw_dir;
}

}  // namespace

GamePlaces chooseGamePlaces(const PlaceFacts& facts) {
  GamePlaces places;
  // Without the program's folder, run where started, as a portable copy would.
  if (facts.programFolder.empty()) {
    places.portable = true;
    return places;
  }
  // Data beside the program wins; a program without data beside it looks in the installed
  // share folder, and with neither it stays in its own folder (the loading then reports
  // what is missing).
  const bool installed = !facts.datBesideProgram && !facts.installedDataFolder.empty();
  places.dataFolder = installed ? facts.installedDataFolder : facts.programFolder;
  if (!installed && facts.programFolderWritable) {
    places.userFolder = facts.programFolder;
    places.portable = true;
    return places;
  }
  // The per-user data folder of the XDG base directories; relative values are ignored, as
  // that convention asks.
  if (isAbsolute(facts.xdgDataHome))
    places.userFolder = joinPath(facts.xdgDataHome, "kubelo");
  else if (isAbsolute(facts.home))
    places.userFolder = joinPath(joinPath(facts.home, ".local/share"), "kubelo");
  return places;
}

namespace {

// The installed share folders that may hold dat/, in the order they are tried: relative to the
// program first, so an installation moved as a whole (or installed with another prefix than the
// one it was built for) still finds its data.
std::vector<std::string> installedFolders(const std::string& programFolder) {
  const std::filesystem::path program(programFolder);
  std::vector<std::string> folders;
  for (std::string folder :
       {(program / KUBELO_DATA_FROM_PROGRAM).lexically_normal().string(),
        (program / KUBELO_GAMES_DATA_FROM_PROGRAM).lexically_normal().string(), std::string(KUBELO_INSTALL_DATA_DIR)}) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folders.push_back(folder);
  }
  return folders;
}

}  // namespace

PlaceFacts gatherPlaceFacts() {
  PlaceFacts facts;
  facts.programFolder = programFolder();
  if (!facts.programFolder.empty()) {
    facts.datBesideProgram = isFolder(joinPath(facts.programFolder, "dat"));
    facts.programFolderWritable = access(facts.programFolder.c_str(), W_OK) == 0;
    for (const std::string& folder : installedFolders(facts.programFolder)) {
      if (isFolder(joinPath(folder, "dat"))) {
        facts.installedDataFolder = folder;
        break;
      }
    }
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME")) facts.xdgDataHome = xdg;
  const char* home = std::getenv("HOME");
  facts.home = home && *home ? std::string(home) : accountHome();
  return facts;
}

void settleGamePlaces(const std::string& savePath) {
  const GamePlaces places = chooseGamePlaces(gatherPlaceFacts());
  if (!places.dataFolder.empty() && chdir(places.dataFolder.c_str()) != 0)
    platformLog("cannot enter the game folder %s", places.dataFolder.c_str());
  if (!savePath.empty()) {
    settingsFilePath = savePath;
    const std::size_t slash = savePath.rfind('/');
    g_userFolder = slash == std::string::npos ? std::string() : savePath.substr(0, slash == 0 ? 1 : slash);
    g_createUserFolder = false;
    return;
  }
  g_userFolder = places.userFolder;
  g_createUserFolder = !places.portable && !places.userFolder.empty();
  // A portable copy keeps "kubelo.sav" in its own folder, the working folder.
  settingsFilePath =
      places.portable || places.userFolder.empty() ? "kubelo.sav" : joinPath(places.userFolder, "kubelo.sav");
}

std::string describeGamePlaces() {
  const GamePlaces places = chooseGamePlaces(gatherPlaceFacts());
  const std::string user = places.userFolder.empty() ? places.dataFolder : places.userFolder;
  return "Files of a run without --save" + std::string(places.portable ? " (portable: all beside the program)" : "") +
         ":\n  data       " + joinPath(places.dataFolder, "dat") + "\n  save file  " + joinPath(user, "kubelo.sav") +
         "\n  settings   " + joinPath(user, "kubelo-settings.toml") + "\n  replays    " + joinPath(user, "replays") +
         "/\n";
}

std::vector<std::string> dataFoldersLookedAt() {
  const std::string program = programFolder();
  if (program.empty()) return {};
  std::vector<std::string> folders = {joinPath(program, "dat")};
  for (const std::string& folder : installedFolders(program)) {
    const std::string dat = joinPath(folder, "dat");
    if (std::find(folders.begin(), folders.end(), dat) == folders.end()) folders.push_back(dat);
  }
  return folders;
}

const std::string& userFilesFolder() { return g_userFolder; }

bool makeUserFilesFolder() {
  if (g_userFolder.empty()) return true;
  if (!g_createUserFolder) return isFolder(g_userFolder);
  return makeFolders(g_userFolder, 0700);
}

bool makeFolders(const std::string& folder, unsigned mode) {
  if (folder.empty()) return false;
  // Each parent in turn, from the root down; ones that exist are left as they are.
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = folder.find('/', at + 1);
    const std::string part = folder.substr(0, at);
    if (part.empty() || part.back() == '/' || isFolder(part)) continue;
    if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  return isFolder(folder);
}
