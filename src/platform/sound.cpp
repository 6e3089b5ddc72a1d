// Sound handles (placeholder until the mixer lands): names and recording only.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {
struct Sound {
  std::string name;
  bool playing = false;
  int volume = 255;
};
std::vector<Sound> g_sounds;
Sound* soundFor(int h) {
  if (h <= 0 || h > static_cast<int>(g_sounds.size())) return nullptr;
  return &g_sounds[static_cast<std::size_t>(h - 1)];
}
std::string baseName(const char* path) {
  std::string p(path ? path : "");
  std::size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}
}  // namespace

bool audioInit() { return true; }
void audioShutdown() { g_sounds.clear(); }
void pumpHeadlessAudio() {}

int registerSilentSound(const char* name) {
  g_sounds.push_back(Sound{name ? name : "", false, 255});
  return static_cast<int>(g_sounds.size());
}
std::string soundName(int h) {
  Sound* s = soundFor(h);
  return s ? s->name : "";
}
int SetCreateSoundDataType(int) { return 0; }
int LoadSoundMem(const char* path, int, int) {
  int h = fileOpen(path);
  if (h < 0) return -1;
  fileClose(h);
  return registerSilentSound(baseName(path).c_str());
}
int SetLoopPosSoundMem(int, int h) { return soundFor(h) ? 0 : -1; }
int PlaySoundMem(int h, int playType, int) {
  Sound* s = soundFor(h);
  if (!s) return -1;
  recordSound("play", s->name, playType);
  s->playing = playType == PLAYTYPE_LOOP;
  return 0;
}
int StopSoundMem(int h) {
  Sound* s = soundFor(h);
  if (!s) return -1;
  recordSound("stop", s->name, 0);
  s->playing = false;
  return 0;
}
int CheckSoundMem(int h) {
  Sound* s = soundFor(h);
  return s ? (s->playing ? 1 : 0) : -1;
}
int ChangeVolumeSoundMem(int volume, int h) {
  Sound* s = soundFor(h);
  if (!s) return -1;
  volume = volume < 0 ? 0 : (volume > 255 ? 255 : volume);
  if (volume != s->volume) recordSound("volume", s->name, volume);
  s->volume = volume;
  return 0;
}
int InitSoundMem(int) {
  g_sounds.clear();
  return 0;
}
