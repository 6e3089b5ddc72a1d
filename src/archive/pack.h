#pragma once
// Writing archives, and moving whole folders in and out of them: what kubelo-pak and the
// tests use. The game itself only reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/names.h"

namespace archive {

// A file or a folder to pack.
struct PackEntry {
  std::string name;
  bool directory = false;
  std::vector<std::uint8_t> data;   // files
  std::vector<PackEntry> children;  // folders
};

struct PackOptions {
  std::optional<std::string> keyString;  // nullopt or "": the default key
  bool fallbackKey = false;              // scramble with the fallback key instead
  unsigned version = 4;                  // 0..4; 0 and 1 store every member
  std::uint32_t codePage = kDefaultCodePage;
  bool store = false;  // never compress
};

// Builds a whole archive of the folder `root` (its own name is not used). Entries of a
// folder are written in byte order of their names, and no time stamps are written, so
// the same tree always gives the same bytes. False with `error` for names the reader
// could not find (empty, with a separator, or the same as another in search form) and
// for trees too large for the format's 32-bit offsets.
bool writeArchive(const PackEntry& root, const PackOptions& options, std::vector<std::uint8_t>& out,
                  std::string& error);

// Reads a folder on disk into a tree (following links to files and folders, refusing
// loops and special files). Errors name the file.
bool readTree(const std::string& folder, PackEntry& root, std::string& error);

// Writes every entry of an archive under `folder`, creating folders as needed. Names
// that would escape the folder are refused.
bool extractArchive(const Archive& archive, const std::string& folder, std::string& error);

// Reads a file or writes one, creating its parent folders; errors name the file.
bool readWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);
bool writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace archive
