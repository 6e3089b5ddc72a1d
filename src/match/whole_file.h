#pragma once
// Files the game writes whole or not at all: the save file and the replays.

#include <cstddef>
#include <string>

// Writes `size` bytes to `path` through a temporary file of this process's own beside it
// (`path`.PID.tmp), put on the disk and then moved over the old file, so a crash, a kill or
// a full disk leaves the old file or the new one, never a part of one; two copies of the game
// writing at once never share a temporary file. On failure the old file stays as it was, the
// temporary file is removed and errno tells why.
bool writeFileWhole(const std::string& path, const void* data, std::size_t size);

// Removes what writes of killed runs left behind: the temporary files `path`.PID.tmp beside
// `path` (when `path` names a file), or NAME`extension`.PID.tmp in `folder` (any NAME), whose
// process no longer runs. A temporary file of a copy of the game that is still running is left
// to it, and nothing but a regular file of exactly that pattern is ever touched.
void removeLeftoverTemporaries(const std::string& path);
void removeLeftoverTemporariesIn(const std::string& folder, const std::string& extension);
