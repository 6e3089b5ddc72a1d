#include "services/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "match/whole_file.h"
#include "services/paths.h"

bool settingsLoaded = false;
Settings settings{};
std::string settingsFilePath = "kubelo.sav";

namespace {

std::int32_t readWord(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

void writeWord(unsigned char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The record in file order: best scores, effect volume before music volume, both key
// configurations, the joypad switch.
std::int32_t* field(int index) {
  if (index < 4) {
    std::int32_t* head[4] = {&settings.stageBest, &settings.endlessBest, &settings.seVolume, &settings.bgmVolume};
    return head[index];
  }
  if (index < 20) {
    KeyConfig& config = settings.keyConfig[(index - 4) / 8];
    std::int32_t* entries[8] = {&config.left,   &config.right,  &config.down,  &config.up,
                                &config.decide, &config.cancel, &config.pause, &config.reserved};
    return entries[(index - 4) % 8];
  }
  return &settings.p1UsesJoypad;
}

}  // namespace

void loadSettings() {
  std::FILE* file = std::fopen(settingsFilePath.c_str(), "rb");
  if (!file) {
    // No file yet: it is created at exit. A file that exists but cannot be opened is left
    // alone, so its values are not replaced by defaults.
    settingsLoaded = errno == ENOENT;
    return;
  }
  unsigned char buffer[kSettingsFileSize];
  std::memset(buffer, 0, sizeof buffer);
  const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError && got == 0) {
    // Unreadable (for example a folder of that name): keep the defaults, and do not
    // replace whatever is there at exit.
    return;
  }
  for (int i = 0; i < kSettingsFileSize / 4; ++i) *field(i) = readWord(buffer + 4 * i);
  settingsLoaded = true;
}

void saveSettings() {
  if (!settingsLoaded) return;
  unsigned char buffer[kSettingsFileSize];
  for (int i = 0; i < kSettingsFileSize / 4; ++i) writeWord(buffer + 4 * i, *field(i));
  // The per-user folder is made when the first save is written.
  makeUserFilesFolder();
  // Never a damaged save behind: the file is always the old one or the new one.
  writeFileWhole(settingsFilePath, buffer, sizeof buffer);
}
