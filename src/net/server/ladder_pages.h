#pragma once
// The ladder as the server shows it over HTTP: GET /api/ladder (JSON: an array, best first, of
// {"name", "rating", "deviation", "games"}) and, with a web folder, GET /ladder (a page). Every
// name is escaped for where it goes, whatever the store holds.

#include <cstddef>
#include <string>

#include "net/server/quick.h"

namespace server {

constexpr std::size_t kLadderPageLines = 100;

std::string ladderJson(LadderStore& ladder, std::size_t lines = kLadderPageLines);
std::string ladderHtml(LadderStore& ladder, std::size_t lines = kLadderPageLines);

// A text as a JSON string's contents (quotes, backslashes, control characters and the
// characters of markup as \u escapes), and as HTML text.
std::string jsonEscaped(const std::string& text);
std::string htmlEscaped(const std::string& text);

}  // namespace server
