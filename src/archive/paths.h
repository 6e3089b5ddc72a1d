#pragma once
// Paths as the archive lookup sees them: made absolute, split at "/" and "\", with "."
// and ".." applied; and files found on disk without regard to letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

struct PathPart {
  std::string text;
  bool given = false;  // from the path asked for (compared in search form), not the current directory
};

struct AbsolutePath {
  std::vector<PathPart> parts;  // from the root down
  bool emptyComponent = false;  // two separators in a row, or a trailing one
};

// A relative path is appended to `currentDirectory` (itself absolute, "/"-separated).
AbsolutePath makeAbsolute(std::string_view path, std::string_view currentDirectory);

// The form in which two parts are the same: search form for the parts given by the
// caller, the current directory's parts unchanged.
std::string comparable(const PathPart& part);

// "/" joined, with a leading "/".
std::string joinPath(const std::vector<std::string>& components);

// Finds the file or folder whose absolute path matches `components` when letter case is
// ignored (a-z against A-Z in single-byte characters); an exact match wins, otherwise the
// first in byte order. The archive lookup asks for upper-case names such as DAT/KUBELO_A.pak
// while the files on disk are written in lower case.
std::optional<std::string> findIgnoringCase(const std::vector<std::string>& components);

}  // namespace archive
