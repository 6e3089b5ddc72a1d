/*
 * Turns the entries of a LadderStore into text, either a JSON array or a complete HTML page. Both
 * builders hand the line count to the store and append one entry after another in the order it
 * returns them. Names pass through the escaper that fits the output, while numbers are formatted
 * into small fixed buffers.
 */
#include "net/server/ladder_pages.h"

#include <cmath>
#include <cstdio>

namespace server {

std::string jsonEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'' || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// Control characters, line breaks and tabs among them, are left out.
std::string htmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
        break;
    }
  }
  return out;
}

std::string ladderJson(LadderStore& ladder, std::size_t lines) {
  std::string out = "[";
  bool first = true;
  for (const auto& [key, p] : ladder.top(lines)) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "\"rating\": %.0f, \"deviation\": %.0f, \"games\": %u", p.rating.rating,
                  p.rating.deviation, p.games);
    out += first ? "\n" : ",\n";
    out += "  {\"name\": \"" + jsonEscaped(p.name) + "\", " + numbers + "}";
    first = false;
  }
  // With no entries first is still true and the array closes at once as []; otherwise the last
  // entry gets its line break here, without a comma.
  out += first ? "]\n" : "\n]\n";
  return out;
}

std::string ladderHtml(LadderStore& ladder, std::size_t lines) {
  std::string out =
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Kubelo ladder</title>\n"
      "<style>body{font-family:sans-serif;background:#1e1b3a;color:#fefefe;margin:2em}"
      "table{border-collapse:collapse}td,th{padding:.3em 1em;text-align:right}td.name,th.name{text-align:left}"
      "tr:nth-child(even){background:#2b2550}</style>\n</head>\n<body>\n<h1>Kubelo ladder</h1>\n"
      "<table>\n<tr><th>#</th><th class=\"name\">Player</th><th>Rating</th><th>Games</th></tr>\n";
  std::size_t rank = 0;
  for (const auto& [key, p] : ladder.top(lines)) {
    char row[160];
    std::snprintf(row, sizeof row, "<tr><td>%zu</td><td class=\"name\">", ++rank);
    out += row;
    out += htmlEscaped(p.name.empty() ? std::string("?") : p.name);
    std::snprintf(row, sizeof row, "</td><td>%.0f</td><td>%u</td></tr>\n", p.rating.rating, p.games);
    out += row;
  }
  // rank counts the rows written, so zero means the store returned none.
  if (rank == 0) out += "<tr><td colspan=\"4\" class=\"name\">No rated matches yet.</td></tr>\n";
  out += "</table>\n</body>\n</html>\n";
  return out;
}

}  // namespace server
