#pragma once
// File access for every loader of the game. With archive lookup on, a path such as
// "dat/kubelo_a\logo.png" is read from the member LOGO.PNG of the archive dat/kubelo_a.pak;
// a path that no archive covers is opened as a plain file. Members behave like plain
// files of their decoded size. All functions are safe to call from several threads
// (the audio thread streams music while the main thread runs).

#include <cstddef>
#include <cstdint>
#include <vector>

// Archive configuration, done once before any file is opened.
int SetUseArchiveFlag(int flag);
int SetArchiveExtension(const char* extension);  // 1..63 characters, else the default "ARC"
int SetArchiveKeyString(const char* keyString);  // nullptr: the default key

// Where the archive layer's messages go (default: standard error).
void setArchiveLogSink(void (*sink)(const char* message));
// The archive layer's messages in English instead of Japanese (the game's language).
void setArchiveMessagesEnglish(bool english);

// The seam. Handles are >= 0; -1 reports a failed open. At most 512 files (plain files
// and archive members together) are open at once.
int fileOpen(const char* path);
std::size_t fileRead(void* buffer, std::size_t size, int handle);
// origin: SEEK_SET, SEEK_CUR, SEEK_END; the position is clamped to 0..size. 0, or -1 for
// a bad handle or origin.
int fileSeek(int handle, std::int64_t offset, int origin);
std::int64_t fileTell(int handle);
int fileEof(int handle);  // 1 once a read reached the end; a seek clears it
std::int64_t fileSize(int handle);
int fileClose(int handle);

// Reads a whole file through the seam; false when it cannot be opened or read.
bool fileReadAll(const char* path, std::vector<std::uint8_t>& out);

// Closes every archive and open file (shut-down).
void archiveShutdown();
