#pragma once
// Where the game reads its data and where it keeps the player's own files.
//
// A build or an unpacked copy that holds dat/ beside the program in a folder the player may
// write runs portable: data, save file and replays all sit in the program's folder, as they
// always have. An installed copy (program in PREFIX/bin, or /usr/games) reads its data from
// PREFIX/share/kubelo/dat (or /usr/share/games/kubelo/dat) and keeps the player's files in $XDG_DATA_HOME/kubelo, by
// default
// ~/.local/share/kubelo, a folder created only when something is first written there.
// Either way the game runs with its data folder as working folder, so the data is always
// "dat/..." and a save path given on the command line must be absolute.
#include <string>
#include <vector>

// What the choice depends on, gathered from the file system and the environment.
struct PlaceFacts {
  std::string programFolder;      // absolute; empty when unknown
  bool datBesideProgram = false;  // programFolder/dat is a folder
  bool programFolderWritable = false;
  std::string installedDataFolder;  // the installed share folder when it holds dat/, else empty
  std::string xdgDataHome;          // $XDG_DATA_HOME as set (used only when absolute)
  std::string home;                 // $HOME, or the home folder of the user's account
};

struct GamePlaces {
  std::string dataFolder;  // holds dat/; empty: stay in the folder the game was started from
  std::string userFolder;  // the save file and the replays; empty: the data folder
  bool portable = false;   // the user folder is the program's own folder
};

GamePlaces chooseGamePlaces(const PlaceFacts& facts);
PlaceFacts gatherPlaceFacts();

// Chooses the places for this run, enters the data folder and points the save file into the
// user folder. A non-empty `savePath` (absolute, from the command line) is used as the save
// file instead, and its folder serves as the user folder.
void settleGamePlaces(const std::string& savePath);

// The folder for the player's own files: the save file, and the replays in its "replays"
// folder. Empty when there is none (the working folder is used then).
const std::string& userFilesFolder();

// Makes sure the user folder exists before a file is written into it. The per-user data
// folder is created with any missing parents, readable by the user alone; a folder named on
// the command line is never created. True when the folder is there afterwards.
bool makeUserFilesFolder();

// Every dat/ folder the game looks for its data in, in order (beside the program, then the
// installed places), to name them when none is there.
std::vector<std::string> dataFoldersLookedAt();

// Where a plain run (no --save) reads its data and keeps the save file, for --help.
std::string describeGamePlaces();

// Creates `folder` and any missing parents with the given mode; true when it is a folder
// afterwards.
bool makeFolders(const std::string& folder, unsigned mode);
