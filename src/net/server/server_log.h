#pragma once
// The match server's log: one line per event on standard output, as text
// ("2026-05-01T12:00:00.123Z room-made code=ACDE peer=127.0.0.1:4000") or as one JSON object
// a line ({"time": "...", "event": "room-made", "code": "ACDE", ...}). Values that came from
// the network are cleaned before they are written, so a line is always one line.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

namespace server {

class Log {
 public:
  enum class Format { Text, Json };
  explicit Log(Format format, std::FILE* out = stdout) : format_(format), out_(out) {}
  using Field = std::pair<const char*, std::string>;
  void event(const char* name, std::initializer_list<Field> fields);
  void setQuiet(bool quiet) { quiet_ = quiet; }

 private:
  Format format_;
  std::FILE* out_;
  bool quiet_ = false;
};

}  // namespace server
