#include "online/side.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/user_settings.h"

namespace online {

OnlineSide g_defaultSide;
OnlineSide* g_side = &g_defaultSide;
OnlineOptions g_options;

std::int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t nowMs() { return g_side->clock ? g_side->clock() : steadyNowMs(); }

// The name the other player sees: --name, else the settings file's, else the account's, else
// "player"; only characters a display name may have, so that a match server takes it.
std::string defaultName() {
  const char* user = std::getenv("USER");
  for (const std::string& candidate : {g_options.name, userSettings.name, std::string(user ? user : "")}) {
    std::string name;
    for (const char c : net::cleanText(candidate, net::kMaxName))
      if (std::string_view("<>&\"'`\\").find(c) == std::string_view::npos) name += c;
    while (!name.empty() && name.front() == ' ') name.erase(name.begin());
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // At most the characters a display name may have, cut on a character's boundary.
    std::size_t characters = 0, bytes = 0;
    while (bytes < name.size() && characters < net::kMaxDisplayName) {
      ++bytes;
      while (bytes < name.size() && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80) ++bytes;
      ++characters;
    }
    name.resize(bytes);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (net::validName(name)) return name;
  }
  return "player";
}

void say(const char* format, const std::string& text) {
  std::printf(format, text.c_str());
  std::fflush(stdout);
}

void sendMessage(const std::vector<std::uint8_t>& packet) {
  if (g_side->link) g_side->link->send(packet, true);
}

void setWhy(Text why, const std::string& a, const std::string& b) {
  g_side->why = why;
  g_side->whyValues[0] = a;
  g_side->whyValues[1] = b;
}

// The session ends for this reason; the command line hears of a refusal in one line.
void endSession(const char* endName, Text why, const std::string& a, const std::string& b) {
  OnlineSide& s = *g_side;
  setWhy(why, a, b);
  s.end = endName;
  s.phase = OnlinePhase::Ended;
  if (std::strcmp(endName, "rejected") == 0) say("net: rejected: %s\n", onlineReason(Language::English));
}

}  // namespace online

void onlineConfigure(const OnlineOptions& options) { online::g_options = options; }
const OnlineOptions& onlineOptions() { return online::g_options; }
std::string onlineDisplayName() { return online::defaultName(); }
