#pragma once
// What the match server's HTTP side hands out: the files of one folder (the browser build, with
// --web DIR) and the replays the server wrote itself. Nothing here trusts the request: a path is
// looked up in a list of the folder's files made by the server (never opened as given), and a
// replay is found only by a name of the form the server gives its replays.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

// The longest request path the server looks at; a longer one is refused unread.
constexpr std::size_t kMaxWebPath = 256;
// Where the server's own replays are served: /replays/NAME (NAME as the server wrote it).
constexpr std::string_view kReplayPrefix = "/replays/";

// The content type of a file, by its extension ("application/octet-stream" for any other).
const char* contentType(std::string_view path);

// Whether `name` is a name the server gives its replays ("20260501-120000-000001-versus-server.kbr").
bool isServerReplayName(std::string_view name);

// Why a request path found nothing.
enum class WebMiss { None, BadPath, NotFound };

// The files of a folder and its subfolders (a few levels deep, at most a few thousand files),
// listed when the server starts and again, at most every few seconds, when a request names a
// file the list lacks (the folder may be rebuilt while the server runs). Names starting with a
// dot and links that lead out of the folder are left out.
class WebFolder {
 public:
  explicit WebFolder(std::string root);
  bool empty() const { return files_.empty(); }
  std::size_t size() const { return files_.size(); }
  // The file a request path names ("/" and a path ending in "/" name that folder's index.html),
  // as a path of the server's own; "" with why it is none.
  std::string find(std::string_view requestPath, std::int64_t nowMs, WebMiss& why);

 private:
  void list();
  std::string root_;
  std::unordered_map<std::string, std::string> files_;  // "dat/kubelo_a.pak" -> the file's path
  std::int64_t listedAt_ = 0;
};

// Checks a request path and gives it without its leading "/" ("" for the folder itself), or
// false when it is none a file of the folder could have: too long, not starting with "/", with
// a control character, a backslash, a "%", an empty, "." or ".." part, or a part starting with
// a dot.
bool cleanWebPath(std::string_view requestPath, std::string& relative);

}  // namespace server
