/*
 * Keeps the player's preferences in a TOML file that may be edited by hand: a bad value is
 * reported, its default stays, and reading goes on where it can. Loading fills userSettings and
 * keeps two more things for later, the parsed document and the values to compare against. Saving
 * returns early when the compared values are unchanged; otherwise it lays the current ones over a
 * copy of that document and writes the result. Load before saving, since without a load the
 * document is empty and the other keys of an existing file would be lost.
 */
#include "services/user_settings.h"

#include <toml++/toml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "match/whole_file.h"
#include "services/paths.h"
#include "services/settings.h"

UserSettings userSettings;

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;
// Counted in bytes, not characters: 24 bytes hold eight kana of three UTF-8 bytes each.
constexpr std::size_t kMaxName = 24;
constexpr std::size_t kMaxAddress = 96;
// The longest online input delay, in passes (net::kMaxDelay; the settings do not depend on the
// network's code).
constexpr std::int64_t kMaxInputDelay = 8;

// The whole file as read, so that keys the game does not know are written back, and the values
// as read, so that a run that changed nothing leaves the file (or its absence) as it was.
toml::table g_file;
UserSettings g_loaded;

// Complaints since the last load began; counted in quiet mode too, where just the printing stops.
int g_complaints = 0;
bool g_quiet = false;

void complain(const std::string& path, const std::string& what) {
  ++g_complaints;
  if (!g_quiet) std::fprintf(stderr, "kubelo: %s: %s\n", path.c_str(), what.c_str());
}

std::string where(const toml::source_region& source) { return "line " + std::to_string(source.begin.line); }

// A text value of at most `limit` bytes, printable (no control characters).
void readText(const std::string& path, const toml::table& section, const char* key, std::size_t limit,
              std::string& out) {
  // A missing or refused value leaves `out` untouched, so the caller must have put the default
  // there first.
  const toml::node* node = section.get(key);
  if (!node) return;
  const auto* value = node->as_string();
  // The length 4 is needed because the literal starts with a NUL: without it the string would be
  // empty and find_first_of would match nothing.
  if (!value || value->get().size() > limit ||
      value->get().find_first_of(std::string("\0\t\r\n", 4)) != std::string::npos) {
    complain(path, where(node->source()) + ": " + key + " must be a short text; the default is used");
    return;
  }
  out = value->get();
}

void readNumber(const std::string& path, const toml::table& section, const char* key, std::int64_t low,
                std::int64_t high, std::int32_t& out) {
  // As in readText, `out` keeps its default unless the value passes. The range is checked in 64
  // bits before the cast, so limits that fit 32 bits, such as 1 to 65535, keep the cast from
  // cutting anything off.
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

// Paired by index with kKeyboardButtons, both when reading and when writing, so the two must keep
// the same order.
constexpr const char* kButtonKeys[7] = {"left", "right", "down", "up", "decide", "cancel", "pause"};
constexpr const char* kPlayerTables[2] = {"player1", "player2"};

bool sameKeys(const KeyboardKeys (&a)[2], const KeyboardKeys (&b)[2]) {
  for (int p = 0; p < 2; ++p)
    for (auto button : kKeyboardButtons)
      if (a[p].*button != b[p].*button) return false;
  return true;
}

// [keys.player1] and [keys.player2]: a key's name per button. A name the game does not know
// leaves that button's default; a key given to two buttons leaves both players' defaults.
void readKeys(const std::string& path, const toml::node* keys) {
  if (!keys) return;
  const toml::table* table = keys->as_table();
  if (!table) {
    complain(path, where(keys->source()) + ": [keys] must be a table; the default keys are used");
    return;
  }
  // Names are stored straight into userSettings over the defaults, and clashes are looked for once
  // both players are read. Checking earlier would refuse two buttons that swap their default keys.
  for (int p = 0; p < 2; ++p) {
    const toml::node* node = table->get(kPlayerTables[p]);
    if (!node) continue;
    const toml::table* player = node->as_table();
    if (!player) {
      complain(path,
               where(node->source()) + ": [keys." + kPlayerTables[p] + "] must be a table; its default keys are used");
      continue;
    }
    for (int b = 0; b < 7; ++b) {
      std::string name;
      readText(path, *player, kButtonKeys[b], 24, name);
      // Empty covers a missing key, one readText has already reported, and one written as an empty
      // text; the default stays without a further complaint.
      if (name.empty()) continue;
      const std::int32_t code = keyCode(name);
      if (!keyUsable(code)) {
        // The lookup cannot give null here: a name that is not empty was read from this very key.
        complain(path, where(player->get(kButtonKeys[b])->source()) + ": " + kPlayerTables[p] + " " + kButtonKeys[b] +
                           ": no key is called \"" + name + "\"; its default key is used");
        continue;
      }
      userSettings.keyboard[p].*kKeyboardButtons[b] = code;
    }
  }
  // Every key serves one button of one player.
  for (int i = 0; i < 14; ++i)
    for (int j = i + 1; j < 14; ++j)
      if (userSettings.keyboard[i / 7].*kKeyboardButtons[i % 7] ==
          userSettings.keyboard[j / 7].*kKeyboardButtons[j % 7]) {
        // Slots 0 to 13 run through player 1, then player 2: slot 9 is 9 / 7 = 1 and 9 % 7 = 2,
        // the "down" of player2. Defaults take part too, so naming one key that another button has
        // by default is also a clash. The message is built before the reset because it reads the
        // clashing key, and only the first clash is reported.
        complain(path, "the key " + keyName(userSettings.keyboard[i / 7].*kKeyboardButtons[i % 7]) +
                           " is given to two buttons; the default keys are used");
        userSettings.keyboard[0] = kDefaultKeyboardKeys[0];
        userSettings.keyboard[1] = kDefaultKeyboardKeys[1];
        return;
      }
}

}  // namespace

int userSettingsComplaints() { return g_complaints; }
void setUserSettingsQuiet(bool quiet) { g_quiet = quiet; }

std::string userSettingsPath() {
  // With no user folder the name is relative, so the file lies in the working directory.
  const std::string& folder = userFilesFolder();
  return folder.empty() ? "kubelo-settings.toml" : folder + "/kubelo-settings.toml";
}

std::string identityFilePath() {
  const std::string& folder = userFilesFolder();
  return folder.empty() ? "kubelo-identity.key" : folder + "/kubelo-identity.key";
}

void loadUserSettings(const std::string& given) {
  const std::string path = given.empty() ? userSettingsPath() : given;
  g_complaints = 0;
  // Everything is reset before the file is opened, so the early returns below leave plain defaults
  // and a second load carries nothing over from the first.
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
  if (const toml::node* game = g_file.get("game")) {
    if (const toml::table* section = game->as_table()) {
      std::string language;
      readText(path, *section, "language", 8, language);
      if (language == "en")
        userSettings.language = Language::English;
      else if (language == "ja")
        userSettings.language = Language::Japanese;
      else if (!language.empty())
        complain(path,
                 where(section->get("language")->source()) + ": language must be \"ja\" or \"en\"; Japanese is used");
    } else {
      complain(path, where(game->source()) + ": [game] must be a table; the defaults are used");
    }
  }
  readKeys(path, g_file.get("keys"));
  if (const toml::node* touch = g_file.get("touch")) {
    const toml::table* section = touch->as_table();
    // Null when [touch] is not a table or lacks the key; the first case is reported below, the
    // second keeps the default silently.
    const toml::node* vibration = section ? section->get("vibration") : nullptr;
    if (!section)
      complain(path, where(touch->source()) + ": [touch] must be a table; the defaults are used");
    else if (vibration && !vibration->is_boolean())
      complain(path, where(vibration->source()) + ": vibration must be true or false; true is used");
    else if (vibration)
      userSettings.touchVibration = vibration->as_boolean()->get();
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
    readText(path, *section, "last_server", kMaxAddress, userSettings.lastServer);
    if (const toml::node* delay = section->get("input_delay")) {
      const auto* number = delay->as_integer();
      const auto* word = delay->as_string();
      // "auto" matches neither branch and so leaves the default in place. A number such as 9 fails
      // the range, is no string either, and is reported by the second branch.
      if (number && number->get() >= 0 && number->get() <= kMaxInputDelay)
        userSettings.inputDelay = static_cast<std::int32_t>(number->get());
      else if (!word || word->get() != "auto")
        complain(path, where(delay->source()) + ": input_delay must be \"auto\" or a whole number from 0 to " +
                           std::to_string(kMaxInputDelay) + "; \"auto\" is used");
    }
    readNumber(path, *section, "input_delay_max", 0, kMaxInputDelay, userSettings.inputDelayMax);
  }
  // Taken after the sections are read, so that saveUserSettings compares against what the file
  // gave.
  g_loaded = userSettings;
}

bool saveUserSettings(const std::string& given) {
  const std::string path = given.empty() ? userSettingsPath() : given;
  const UserSettings& u = userSettings;
  // A setting written below must also be compared here, or a change to it alone is not saved. The
  // input delays are in neither place: the game does not change them in the file, and their
  // entries pass through with the copied document.
  if (u.language == g_loaded.language && sameKeys(u.keyboard, g_loaded.keyboard) && u.lastJoin == g_loaded.lastJoin &&
      u.hostPort == g_loaded.hostPort && u.name == g_loaded.name && u.lastServer == g_loaded.lastServer &&
      u.touchVibration == g_loaded.touchVibration)
    return true;
  // Work on a copy, so that a failed write leaves g_file as it was and a later call can try again.
  toml::table file = g_file;
  toml::table* game = file.get_as<toml::table>("game");
  // get_as gives null for a missing entry and also for one of another type, which the new table
  // then replaces.
  if (!game) {
    file.insert_or_assign("game", toml::table{});
    game = file.get_as<toml::table>("game");
  }
  game->insert_or_assign("language", u.language == Language::English ? "en" : "ja");
  toml::table* keys = file.get_as<toml::table>("keys");
  if (!keys) {
    file.insert_or_assign("keys", toml::table{});
    keys = file.get_as<toml::table>("keys");
  }
  for (int p = 0; p < 2; ++p) {
    toml::table player;
    // Start from the player's stored table so that its unknown keys survive; the seven buttons are
    // then overwritten.
    if (const toml::table* kept = keys->get_as<toml::table>(kPlayerTables[p])) player = *kept;
    for (int b = 0; b < 7; ++b) player.insert_or_assign(kButtonKeys[b], keyName(u.keyboard[p].*kKeyboardButtons[b]));
    keys->insert_or_assign(kPlayerTables[p], std::move(player));
  }
  toml::table* net = file.get_as<toml::table>("net");
  if (!net) {
    file.insert_or_assign("net", toml::table{});
    net = file.get_as<toml::table>("net");
  }
  net->insert_or_assign("last_join", userSettings.lastJoin);
  net->insert_or_assign("host_port", static_cast<std::int64_t>(userSettings.hostPort));
  net->insert_or_assign("name", userSettings.name);
  if (!userSettings.lastServer.empty()) net->insert_or_assign("last_server", userSettings.lastServer);
  // Only a page on a touch screen offers the choice: other files never gain the section.
  toml::table* touch = file.get_as<toml::table>("touch");
  // With vibration on and no section, nothing is added. Turning it off creates the section, and
  // turning it on again later finds that section and sets it to true.
  if (touch || !u.touchVibration) {
    if (!touch) {
      file.insert_or_assign("touch", toml::table{});
      touch = file.get_as<toml::table>("touch");
    }
    touch->insert_or_assign("vibration", u.touchVibration);
  }
  std::ostringstream out;
  // The parser does not keep comments, so this heading is written anew each time.
  out << "# クベロ: the game's settings (the save file kubelo.sav keeps scores, volumes and joypads).\n"
      << file << "\n";
  const std::string text = out.str();
  makeUserFilesFolder();
  if (!writeFileWhole(path, text.data(), text.size())) return false;
  // Updated only after the write succeeded: a repeated save without changes then returns early,
  // while a failed one still sees the difference.
  g_loaded = userSettings;
  g_file = std::move(file);
  return true;
}
