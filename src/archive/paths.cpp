/*
 * Turns a path into components counted from the root, and finds such a list on disk. makeAbsolute
 * applies "." and ".." to the text alone and tags each part with its origin; comparable reads that
 * tag to choose the form to compare. findIgnoringCase then walks down from "/" one folder at a
 * time, and is the one step here that looks at the disk.
 */
#include "archive/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include "archive/names.h"

namespace archive {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

void addComponent(AbsolutePath& out, std::string_view component, bool given) {
  if (component == ".") return;
  if (component == "..") {
    // At the root there is nothing to remove, so "/../a" gives just "a".
    if (!out.parts.empty()) out.parts.pop_back();
    return;
  }
  out.parts.push_back(PathPart{std::string(component), given});
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

AbsolutePath makeAbsolute(std::string_view path, std::string_view currentDirectory) {
  AbsolutePath out;
  bool absolute = !path.empty() && isSeparator(path.front());
  if (!absolute) {
    std::size_t i = 0;
    while (i < currentDirectory.size()) {
      std::size_t j = currentDirectory.find('/', i);
      if (j == std::string_view::npos) j = currentDirectory.size();
      // Empty pieces are skipped without setting emptyComponent, because the leading "/" of the
      // current directory makes one.
      if (j > i) addComponent(out, currentDirectory.substr(i, j - i), false);
      i = j + 1;
    }
  }
  std::size_t i = absolute ? 1 : 0;
  for (;;) {
    std::size_t j = i;
    while (j < path.size() && !isSeparator(path[j])) ++j;
    // A trailing separator brings the loop round once more: for "a/" i becomes 2, the size, and
    // the empty piece is noted before the break.
    if (j == i) {
      out.emptyComponent = true;  // "a//b", "a/" or an empty path
    } else {
      addComponent(out, path.substr(i, j - i), true);
    }
    if (j >= path.size()) break;
    i = j + 1;
  }
  return out;
}

std::string comparable(const PathPart& part) {
  return part.given ? searchForm(part.text, kDefaultCodePage) : part.text;
}

std::string joinPath(const std::vector<std::string>& components) {
  std::string out;
  for (const auto& c : components) {
    out += '/';
    out += c;
  }
  return out.empty() ? "/" : out;
}

std::optional<std::string> findIgnoringCase(const std::vector<std::string>& components) {
  std::string path;
  for (const auto& component : components) {
    std::string exact = path + "/" + component;
    // The choice at each level is final: a miss further down does not lead back to another
    // spelling of this folder.
    if (exists(exact)) {
      path = std::move(exact);
      continue;
    }
    DIR* dir = ::opendir(path.empty() ? "/" : path.c_str());
    if (!dir) return std::nullopt;
    std::string wanted = searchForm(component, kDefaultCodePage);
    std::optional<std::string> best;
    while (dirent* entry = ::readdir(dir)) {
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      // readdir promises no order, so the smallest name is kept to make the result repeatable:
      // "DAT" wins over "dat".
      if (searchForm(name, kDefaultCodePage) == wanted && (!best || name < *best)) best = std::string(name);
    }
    ::closedir(dir);
    if (!best) return std::nullopt;
    path += "/" + *best;
  }
  return path.empty() ? std::string("/") : path;
}

}  // namespace archive
