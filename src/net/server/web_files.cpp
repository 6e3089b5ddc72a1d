/*
 * Decides which files a web request can reach. cleanWebPath turns the request path into a relative
 * key, and WebFolder::find looks that key up in files_, which list() fills by walking the folder;
 * the request's own text is never opened as a path. A miss can make find walk the folder again, so
 * new files appear without a restart. contentType and isServerReplayName judge by the name alone.
 */
#include "net/server/web_files.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace server {

namespace {

namespace fs = std::filesystem;

// The folder is listed at most this deep and this large; a browser build holds a few files.
constexpr int kMaxDepth = 4;
constexpr std::size_t kMaxFiles = 4096;
// A request for a file the list lacks lists the folder again at most this often.
constexpr std::int64_t kRelistMs = 2000;

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

const char* contentType(std::string_view path) {
  struct Type {
    std::string_view extension;
    const char* type;
  };
  static constexpr std::array<Type, 18> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".pak", "application/octet-stream"},
      {".kbr", "application/octet-stream"},
  }};
  // The dot is part of each extension, so "a.mjs" does not match ".js". Case counts: "A.PNG" gets
  // the default type.
  for (const Type& t : kTypes)
    if (endsWith(path, t.extension)) return t.type;
  return "application/octet-stream";
}

bool isServerReplayName(std::string_view name) {
  // YYYYMMDD-HHMMSS-N...N-versus-server.kbr, the number at least six digits.
  constexpr std::string_view kEnd = "-versus-server.kbr";
  if (name.size() > 64 || !endsWith(name, kEnd)) return false;
  const std::string_view head = name.substr(0, name.size() - kEnd.size());
  // The shortest head is 22 characters, as in "20260501-120000-000001": dashes at 8 and 15, digits
  // elsewhere. Only the form is checked, not whether the date exists.
  if (head.size() < 8 + 1 + 6 + 1 + 6) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    const bool dash = i == 8 || i == 15;
    if (dash ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return true;
}

bool cleanWebPath(std::string_view path, std::string& relative) {
  if (path.empty() || path.size() > kMaxWebPath || path[0] != '/') return false;
  relative.clear();
  std::size_t at = 1;
  // The bound includes path.size() so that a trailing slash yields one last empty part.
  // "/dat/a.pak" gives "dat/a.pak", "/dat/" gives "dat/", and "/" gives "".
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    const bool last = end == path.size();
    // Only the last part may be empty: the folder itself ("/", "/dat/").
    if (part.empty() && !last) return false;
    if (!part.empty() && part[0] == '.') return false;  // ".", "..", hidden files
    for (const char c : part) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F || c == '\\' || c == '%' || c == ':') return false;
    }
    if (!relative.empty() && !part.empty()) relative += '/';
    relative += part;
    if (last) {
      if (part.empty() && !relative.empty()) relative += '/';
      break;
    }
    at = end + 1;
  }
  return true;
}

WebFolder::WebFolder(std::string root) : root_(std::move(root)) { list(); }

void WebFolder::list() {
  // Cleared first, so a folder that cannot be resolved leaves an empty list rather than a stale
  // one.
  files_.clear();
  std::error_code ec;
  // Resolved in the same way as each entry below, since the two are compared part by part.
  const fs::path root = fs::weakly_canonical(root_, ec);
  if (ec) return;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  for (; !ec && it != end && files_.size() < kMaxFiles; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.empty() || name[0] == '.') {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    // Entries directly in the root have depth 0, so files up to four folders down are listed.
    if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
    // A link is served only when what it leads to is a file inside the folder.
    const fs::path real = fs::canonical(path, ec);
    if (ec) {
      // The loop stops on a set ec, so without this one dangling link would end the whole walk.
      ec.clear();
      continue;
    }
    // Compares whole path parts, not characters: with root /srv/web, a target in /srv/web2 differs
    // at the last part and is left out.
    const auto [rootEnd, realAt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (rootEnd != root.end()) {
      if (it->is_symlink(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!fs::is_regular_file(real, ec)) {
      ec.clear();
      continue;
    }
    // The key is the name as seen in the folder, the value the resolved target, so a link is
    // requested by its own name.
    std::string relative = path.lexically_relative(root).generic_string();
    files_.emplace(std::move(relative), real.string());
  }
}

std::string WebFolder::find(std::string_view requestPath, std::int64_t nowMs, WebMiss& why) {
  std::string relative;
  if (!cleanWebPath(requestPath, relative)) {
    why = WebMiss::BadPath;
    return {};
  }
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  auto it = files_.find(relative);
  // The time is noted before the walk, so repeated requests for a missing file cost one walk per
  // two seconds. The constructor's listing does not set it. list() invalidates the iterator, hence
  // the second lookup.
  if (it == files_.end() && nowMs - listedAt_ >= kRelistMs) {
    listedAt_ = nowMs;
    list();
    it = files_.find(relative);
  }
  if (it == files_.end()) {
    why = WebMiss::NotFound;
    return {};
  }
  why = WebMiss::None;
  // A hit is not checked against the disk, so the file may have gone since the last listing.
  return it->second;
}

}  // namespace server
