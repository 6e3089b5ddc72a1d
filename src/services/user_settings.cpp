#include "services/user_settings.h"

#include <toml++/toml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/paths.h"
#include "services/settings.h"
#include "services/whole_file.h"

UserSettings userSettings;

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxName = 24;
constexpr std::size_t kMaxAddress = 96;

// The whole file as read, so that keys the game does not know are written back, and the values
// as read, so that a run that changed nothing leaves the file (or its absence) as it was.
toml::table g_file;
UserSettings g_loaded;

void complain(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "kubelo: %s: %s\n", path.c_str(), what.c_str());
}

std::string where(const toml::source_region& source) { return "line " + std::to_string(source.begin.line); }

// A text value of at most `limit` bytes, printable (no control characters).
void readText(const std::string& path, const toml::table& section, const char* key, std::size_t limit,
              std::string& out) {
  const toml::node* node = section.get(key);
  if (!node) return;
  const auto* value = node->as_string();
  if (!value || value->get().size() > limit ||
      value->get().find_first_of(std::string("\0\t\r\n", 4)) != std::string::npos) {
    complain(path, where(node->source()) + ": " + key + " must be a short text; the default is used");
    return;
  }
  out = value->get();
}

void readNumber(const std::string& path, const toml::table& section, const char* key, std::int64_t low,
                std::int64_t high, std::int32_t& out) {
  const toml::node* node = section.get(key);
  if (!node) return;
  const auto* value = node->as_integer();
  if (!value || value->get() < low || value->get() > high) {
    complain(path, where(node->source()) + ": " + key + " must be a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + "; the default is used");
    return;
  }
  out = static_cast<std::int32_t>(value->get());
}

}  // namespace

std::string userSettingsPath() {
  const std::string& folder = userFilesFolder();
  return folder.empty() ? "kubelo-settings.toml" : folder + "/kubelo-settings.toml";
}

void loadUserSettings(const std::string& given) {
  const std::string path = given.empty() ? userSettingsPath() : given;
  userSettings = UserSettings{};
  g_loaded = userSettings;
  g_file = toml::table{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // no file yet: the defaults, written at exit
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  if (text.size() > kMaxFileBytes) {
    complain(path, "too large for a settings file; the defaults are used");
    return;
  }
  try {
    g_file = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    complain(path, where(error.source()) + ": " + std::string(error.description()) + "; the defaults are used");
    g_file = toml::table{};
    return;
  }
  if (const toml::node* net = g_file.get("net")) {
    const toml::table* section = net->as_table();
    if (!section) {
      complain(path, where(net->source()) + ": [net] must be a table; the defaults are used");
      return;
    }
    readText(path, *section, "last_join", kMaxAddress, userSettings.lastJoin);
    readNumber(path, *section, "host_port", 1, 65535, userSettings.hostPort);
    readText(path, *section, "name", kMaxName, userSettings.name);
  }
  g_loaded = userSettings;
}

bool saveUserSettings(const std::string& given) {
  const std::string path = given.empty() ? userSettingsPath() : given;
  const UserSettings& u = userSettings;
  if (u.lastJoin == g_loaded.lastJoin && u.hostPort == g_loaded.hostPort && u.name == g_loaded.name) return true;
  toml::table file = g_file;
  toml::table* net = file.get_as<toml::table>("net");
  if (!net) {
    file.insert_or_assign("net", toml::table{});
    net = file.get_as<toml::table>("net");
  }
  net->insert_or_assign("last_join", userSettings.lastJoin);
  net->insert_or_assign("host_port", static_cast<std::int64_t>(userSettings.hostPort));
  net->insert_or_assign("name", userSettings.name);
  std::ostringstream out;
  out << "# クベロ: the game's settings (the save file kubelo.sav keeps scores, volumes and joypads).\n"
      << file << "\n";
  const std::string text = out.str();
  makeUserFilesFolder();
  if (!writeFileWhole(path, text.data(), text.size())) return false;
  g_loaded = userSettings;
  g_file = std::move(file);
  return true;
}
