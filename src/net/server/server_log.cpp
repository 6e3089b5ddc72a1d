/*
 * Formats an event as one line of text or JSON and writes it whole. Log::event stamps it with
 * now() and passes field values through escaped(), which keeps line breaks and separators in a
 * value from splitting the record. Event and field names are written as they are, so outside text
 * belongs in values only.
 */
#include "net/server/server_log.h"

#include <chrono>
#include <ctime>

namespace server {

namespace {

// Printable ASCII and UTF-8 kept; quotes, backslashes and control characters escaped.
std::string escaped(const std::string& value, bool json) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, json ? "\\u%04x" : "\\x%02x", u);
      out += hex;
    } else if (!json && c == ' ') {
      // Text fields are separated by spaces, so "a b" becomes a\x20b and stays one field.
      out += "\\x20";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string now() {
  const auto t = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  // The part of the second that strftime cannot print; padded to three digits, 7 ms reads .007.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(ms));
  return full;
}

}  // namespace

void Log::event(const char* name, std::initializer_list<Field> fields) {
  if (quiet_) return;
  std::string line;
  if (format_ == Format::Json) {
    line = "{\"time\": \"" + now() + "\", \"event\": \"" + name + "\"";
    for (const Field& f : fields) line += std::string(", \"") + f.first + "\": \"" + escaped(f.second, true) + "\"";
    line += "}\n";
  } else {
    line = now() + " " + name;
    for (const Field& f : fields) line += std::string(" ") + f.first + "=" + escaped(f.second, false);
    line += "\n";
  }
  std::fputs(line.c_str(), out_);
  // Flushed per event, so a line does not wait in the buffer when output goes to a pipe or file.
  std::fflush(out_);
}

}  // namespace server
