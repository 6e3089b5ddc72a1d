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
