// Sound: WAV effects decoded into memory, Ogg Vorbis music streamed through the file seam,
// and our own mixer. Sounds started during one frame are committed together when the frame
// is presented, so they begin on the same output sample and stay in step.
#include <SDL.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

constexpr int kRate = 44100;
constexpr int kDeviceFrames = 512;  // about 12 ms: short enough for effects to feel immediate
// The most a sound decoded into memory may take: over six minutes of 44.1 kHz stereo.
constexpr std::size_t kMaxEffectBytes = 64u << 20;

struct Sound {
  std::string name;
  bool streamed = false;
  bool silent = false;            // a named sound without samples
  std::string latePath;           // a stand-in for streamed music whose file comes later
  std::vector<std::int16_t> pcm;  // in-memory sounds: interleaved stereo at 44.1 kHz
  std::int64_t frames = 0;        // length in sample frames
  std::int64_t loopFrame = 0;     // where a looping sound continues after its end
  // Streamed sounds decode straight from their file while they play.
  std::unique_ptr<OggVorbis_File> ogg;
  bool decoderAt = false;  // the decoder stands at `position`
  // Playback.
  bool playing = false;       // as the game sees it (set at once by PlaySoundMem)
  bool pendingStart = false;  // started this frame; the mixer picks it up at the flip
  bool active = false;        // as the mixer sees it
  bool looping = false;
  std::int64_t position = 0;
  int volume = 255;
  float gain = 1.0f;       // target gain of the current volume
  float mixedGain = 1.0f;  // gain reached by the mixer (ramps toward `gain`)
};

std::mutex g_mutex;                            // guards every sound; the audio thread mixes under it
bool g_replaying = false;                      // passes are being run again: no effects
std::vector<std::unique_ptr<Sound>> g_sounds;  // handle h is g_sounds[h - 1]
int g_createType = SOUNDDATA_MEMORY;
SDL_AudioDeviceID g_device = 0;
std::vector<float> g_mixBuffer;
int g_lateSounds = 0;  // stand-ins waiting for their files

// Headless output on the virtual clock.
std::int64_t g_headlessFrames = 0;  // frames mixed since the start of the run
int g_headlessClockStart = 0;
std::FILE* g_audioOut = nullptr;
std::int64_t g_audioOutFrames = 0;

std::string baseName(const char* path) {
  std::string p(path ? path : "");
  std::size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

Sound* soundFor(int handle) {
  if (handle <= 0 || handle > static_cast<int>(g_sounds.size())) return nullptr;
  return g_sounds[static_cast<std::size_t>(handle - 1)].get();
}

// Volume levels are logarithmic: level v plays at 13·log10(v / 255) dB, so 255 is full
// volume, 25 (the music's 10 %) about -13 dB, 7 (the effects' 3 %) about -20 dB, 0 silent.
float gainForLevel(int level) {
  if (level <= 0) return 0.0f;
  if (level >= 255) return 1.0f;
  return static_cast<float>(std::pow(static_cast<double>(level) / 255.0, 0.65));
}

// ---- vorbisfile reading through the file seam ----
// vorbisfile takes its source as a pointer and treats a null one as "no source", so the seam
// handle travels as handle + 1.

int seamHandle(void* source) { return static_cast<int>(reinterpret_cast<std::intptr_t>(source)) - 1; }
// NOLINTNEXTLINE(performance-no-int-to-ptr): the pointer is only a token, never dereferenced.
void* asSource(int handle) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(handle) + 1); }

size_t oggRead(void* buffer, size_t size, size_t count, void* source) {
  if (size == 0) return 0;
  return fileRead(buffer, size * count, seamHandle(source)) / size;
}

int oggSeek(void* source, ogg_int64_t offset, int whence) {
  return fileSeek(seamHandle(source), offset, whence) == 0 ? 0 : -1;
}

int oggClose(void* source) { return fileClose(seamHandle(source)); }

long oggTell(void* source) { return static_cast<long>(fileTell(seamHandle(source))); }

const ov_callbacks kOggCallbacks = {oggRead, oggSeek, oggClose, oggTell};

bool openOgg(const char* path, Sound& sound) {
  const int handle = fileOpen(path);
  if (handle < 0) return false;
  auto ogg = std::make_unique<OggVorbis_File>();
  if (ov_open_callbacks(asSource(handle), ogg.get(), nullptr, 0, kOggCallbacks) != 0) {
    fileClose(handle);
    platformLog("%s is not an Ogg Vorbis file", sound.name.c_str());
    return false;
  }
  vorbis_info* info = ov_info(ogg.get(), -1);
  const ogg_int64_t total = ov_pcm_total(ogg.get(), -1);
  if (!info || info->rate != kRate || info->channels < 1 || info->channels > 2 || total <= 0) {
    platformLog("%s: only 44.1 kHz mono or stereo Ogg Vorbis files are played", sound.name.c_str());
    ov_clear(ogg.get());
    return false;
  }
  sound.frames = total;
  sound.ogg = std::move(ogg);
  sound.decoderAt = false;
  return true;
}

// A chained file's links can differ in their channel count: what a read gives has as many
// channels as the link it came from, not as the file's first link.
int channelsOfLinkJustRead(OggVorbis_File* ogg) {
  const vorbis_info* info = ov_info(ogg, -1);
  return info ? info->channels : 0;
}

// Decodes a whole file into interleaved stereo 16-bit samples at 44.1 kHz.
bool decodeOggToMemory(const char* path, Sound& sound) {
  if (!openOgg(path, sound)) return false;
  // Straight after opening, vorbisfile stops reading at the end of a chained file's first
  // link; from a seek to the start it reads on through every link, as the streamed music does.
  // A file that cannot seek is read from where it stands.
  ov_pcm_seek(sound.ogg.get(), 0);
  sound.pcm.clear();
  sound.pcm.reserve(static_cast<std::size_t>(sound.frames) * 2);
  for (;;) {
    float** channels = nullptr;
    int section = 0;
    const long got = ov_read_float(sound.ogg.get(), &channels, 1024, &section);
    if (got <= 0) break;
    const int linkChannels = channelsOfLinkJustRead(sound.ogg.get());
    if (linkChannels < 1) break;
    for (long i = 0; i < got; ++i) {
      const float l = channels[0][i];
      const float r = linkChannels > 1 ? channels[1][i] : l;
      sound.pcm.push_back(static_cast<std::int16_t>(std::clamp(l, -1.0f, 1.0f) * 32767.0f));
      sound.pcm.push_back(static_cast<std::int16_t>(std::clamp(r, -1.0f, 1.0f) * 32767.0f));
    }
  }
  ov_clear(sound.ogg.get());
  sound.ogg.reset();
  sound.frames = static_cast<std::int64_t>(sound.pcm.size() / 2);
  return sound.frames > 0;
}

// SDL allocates what a chunk's header announces before it reads the chunk. A length far past
// the end of the file (a damaged header: a 5 KB file announcing 4 GB of samples) is cut to
// what the file holds, as SDL itself treats a file that was cut short. SDL also reads a file
// that starts straight at "WAVE" with no RIFF header, so its chunks are cut the same way.
void cutChunksToTheFile(std::vector<std::uint8_t>& file) {
  const bool riff =
      file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 && std::memcmp(file.data() + 8, "WAVE", 4) == 0;
  const bool bare = file.size() >= 4 && std::memcmp(file.data(), "WAVE", 4) == 0;
  if (!riff && !bare) return;
  auto get32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(file[at]) | static_cast<std::uint32_t>(file[at + 1]) << 8 |
           static_cast<std::uint32_t>(file[at + 2]) << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
  };
  auto put32 = [&](std::size_t at, std::size_t value) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  if (riff && get32(4) > file.size() - 8) put32(4, file.size() - 8);
  std::size_t at = riff ? 12 : 4;
  while (at + 8 <= file.size()) {
    const std::size_t length = get32(at + 4);
    const std::size_t room = file.size() - at - 8;
    if (length > room) {
      put32(at + 4, room);
      return;
    }
    at += 8 + length + (length & 1);
  }
}

bool decodeWav(const char* path, Sound& sound) {
  std::vector<std::uint8_t> file;
  if (!fileReadAll(path, file)) return false;
  cutChunksToTheFile(file);
  SDL_RWops* rw = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
  if (!rw) return false;
  SDL_AudioSpec wavFormat;
  Uint8* samples = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV_RW(rw, 1, &wavFormat, &samples, &length)) {
    platformLog("%s is not a readable WAV file (%s)", sound.name.c_str(), SDL_GetError());
    return false;
  }
  SDL_AudioCVT cvt;
  if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16SYS, 2, kRate) < 0) {
    SDL_FreeWAV(samples);
    return false;
  }
  // The conversion works in place in a buffer len_mult times the file's samples. A file with
  // no samples, or whose rate or size would need more than an effect ever does (a damaged
  // header: a rate of 1 Hz makes a few kilobytes into gigabytes), is refused.
  const std::size_t work =
      static_cast<std::size_t>(length) * static_cast<std::size_t>(cvt.len_mult > 0 ? cvt.len_mult : 1);
  if (length == 0 || length > static_cast<Uint32>(INT32_MAX) || work > kMaxEffectBytes) {
    SDL_FreeWAV(samples);
    platformLog("%s: %u bytes of samples at %d Hz are not a sound effect", sound.name.c_str(), length, wavFormat.freq);
    return false;
  }
  std::vector<std::uint8_t> buffer(work);
  std::memcpy(buffer.data(), samples, length);
  SDL_FreeWAV(samples);
  cvt.buf = buffer.data();
  cvt.len = static_cast<int>(length);
  if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return false;
  const std::size_t bytes = cvt.needed ? static_cast<std::size_t>(cvt.len_cvt) : length;
  if (bytes < 2 * sizeof(std::int16_t) || bytes > buffer.size()) return false;
  sound.pcm.resize(bytes / sizeof(std::int16_t) / 2 * 2);
  std::memcpy(sound.pcm.data(), buffer.data(), sound.pcm.size() * sizeof(std::int16_t));
  sound.frames = static_cast<std::int64_t>(sound.pcm.size() / 2);
  return sound.frames > 0;
}

bool endsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
  return true;
}

// ---- mixing ----

// Adds `frames` frames of one sound to `out` (interleaved stereo floats) or, with no output,
// only moves its position on. Returns false once a one-shot sound has ended.
bool mixVoice(Sound& s, float* out, int frames) {
  const float startGain = s.mixedGain;
  const float endGain = s.gain;
  int done = 0;
  // A damaged stream can claim samples it does not hold: a seek to the loop point succeeds
  // and the read after it gives nothing. Two wraps with nothing read between them end the
  // sound instead of spinning here with the audio lock held.
  bool readSinceWrap = true;
  while (done < frames) {
    if (s.position >= s.frames && s.latePath.empty()) {
      if (!s.looping || s.loopFrame >= s.frames || !readSinceWrap) return false;
      readSinceWrap = false;
      s.position = s.loopFrame;
      s.decoderAt = false;
    }
    if (!s.latePath.empty()) {
      // Music still to come plays on in silence, so that it sounds from the right place when
      // it arrives.
      s.position += frames - done;
      return true;
    }
    const int want = static_cast<int>(std::min<std::int64_t>(frames - done, s.frames - s.position));
    int got = want;
    if (out && !s.silent) {
      if (s.streamed) {
        if (!s.decoderAt) {
          if (ov_pcm_seek(s.ogg.get(), s.position) != 0) return false;
          s.decoderAt = true;
        }
        float** channels = nullptr;
        int section = 0;
        const long n = ov_read_float(s.ogg.get(), &channels, want, &section);
        if (n <= 0) {
          // The file ended before its announced length: treat it as the end.
          s.position = s.frames;
          continue;
        }
        got = static_cast<int>(n);
        const int linkChannels = channelsOfLinkJustRead(s.ogg.get());
        if (linkChannels < 1) return false;
        for (int i = 0; i < got; ++i) {
          const float t = static_cast<float>(done + i) / static_cast<float>(frames);
          const float g = startGain + (endGain - startGain) * t;
          const float l = channels[0][i];
          const float r = linkChannels > 1 ? channels[1][i] : l;
          out[2 * (done + i)] += l * g;
          out[2 * (done + i) + 1] += r * g;
        }
      } else {
        const std::int16_t* src = s.pcm.data() + 2 * s.position;
        for (int i = 0; i < got; ++i) {
          const float t = static_cast<float>(done + i) / static_cast<float>(frames);
          const float g = (startGain + (endGain - startGain) * t) * (1.0f / 32768.0f);
          out[2 * (done + i)] += static_cast<float>(src[2 * i]) * g;
          out[2 * (done + i) + 1] += static_cast<float>(src[2 * i + 1]) * g;
        }
      }
    } else {
      s.decoderAt = false;
    }
    s.position += got;
    done += got;
    readSinceWrap = true;
  }
  return true;
}

// Mixes every active sound into `out` (or only advances them); the caller holds the mutex.
void mixFrames(float* out, int frames) {
  if (out) std::fill(out, out + 2 * frames, 0.0f);
  for (auto& sound : g_sounds) {
    Sound& s = *sound;
    if (!s.active) continue;
    if (!mixVoice(s, out, frames)) {
      s.active = false;
      s.playing = false;
    }
    s.mixedGain = s.gain;
  }
}

void toS16(const float* in, std::int16_t* out, int samples) {
  for (int i = 0; i < samples; ++i) {
    const float v = std::clamp(in[i], -1.0f, 1.0f);
    out[i] = static_cast<std::int16_t>(std::lrint(v * 32767.0f));
  }
}

void audioCallback(void*, Uint8* stream, int bytes) {
  const int frames = bytes / 4;
  std::lock_guard lock(g_mutex);
  if (static_cast<int>(g_mixBuffer.size()) < frames * 2) g_mixBuffer.resize(static_cast<std::size_t>(frames) * 2);
  mixFrames(g_mixBuffer.data(), frames);
  toS16(g_mixBuffer.data(), reinterpret_cast<std::int16_t*>(stream), frames * 2);
}

void writeWavHeader(std::FILE* f, std::int64_t frames) {
  const auto dataBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(frames * 4, 0xFFFFFFF0LL));
  auto u32 = [&](std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(2);
  u32(kRate);
  u32(kRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(dataBytes);
}

}  // namespace

bool audioInit() {
  std::lock_guard lock(g_mutex);
  g_headlessFrames = 0;
  g_headlessClockStart = platformHeadless() ? platformConfig().clockStart : GetNowCount();
  if (platformHeadless()) {
    const std::string& out = platformConfig().audioOut;
    if (!out.empty()) {
      g_audioOut = std::fopen(out.c_str(), "wb");
      if (!g_audioOut)
        platformLog("cannot write the audio file %s", out.c_str());
      else
        writeWavHeader(g_audioOut, 0);
      g_audioOutFrames = 0;
    }
    return true;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    platformLog("no audio: %s", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceFrames;
  want.callback = audioCallback;
  SDL_AudioSpec have{};
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_device == 0) {
    platformLog("no audio device: %s", SDL_GetError());
    return false;
  }
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void audioShutdown() {
  if (g_device) {
    SDL_CloseAudioDevice(g_device);
    g_device = 0;
  }
  InitSoundMem();
  std::lock_guard lock(g_mutex);
  if (g_audioOut) {
    std::fseek(g_audioOut, 0, SEEK_SET);
    writeWavHeader(g_audioOut, g_audioOutFrames);
    std::fclose(g_audioOut);
    g_audioOut = nullptr;
  }
}

// Without an audio device (headless, or a machine without sound) the sounds still move on
// with the clock, so one-shot effects end as they would: every sample due up to now is mixed,
// and written to the audio file when one was asked for.
void mixWithoutDevice() {
  if (g_device != 0) return;
  std::lock_guard lock(g_mutex);
  const std::int64_t elapsed = static_cast<std::int64_t>(GetNowCount()) - g_headlessClockStart;
  const std::int64_t due = elapsed * kRate / 1000;
  std::vector<float> buffer;
  std::vector<std::int16_t> pcm;
  while (g_headlessFrames < due) {
    const int frames = static_cast<int>(std::min<std::int64_t>(due - g_headlessFrames, 4096));
    if (g_audioOut) {
      buffer.resize(static_cast<std::size_t>(frames) * 2);
      pcm.resize(buffer.size());
      mixFrames(buffer.data(), frames);
      toS16(buffer.data(), pcm.data(), frames * 2);
      std::fwrite(pcm.data(), sizeof(std::int16_t), pcm.size(), g_audioOut);
      g_audioOutFrames += frames;
    } else {
      mixFrames(nullptr, frames);
    }
    g_headlessFrames += frames;
  }
}

// Starts every sound started since the last frame, all on the same output sample.
void commitSoundFrame() {
  std::lock_guard lock(g_mutex);
  for (auto& sound : g_sounds) {
    Sound& s = *sound;
    if (!s.pendingStart) continue;
    s.pendingStart = false;
    s.active = true;
    s.position = 0;
    s.decoderAt = false;
    s.mixedGain = s.gain;
  }
}

void mixForTest(float* out, int frames) {
  std::lock_guard lock(g_mutex);
  mixFrames(out, frames);
}

int registerSilentSound(const char* name) {
  std::lock_guard lock(g_mutex);
  auto sound = std::make_unique<Sound>();
  sound->name = name ? name : "";
  sound->silent = true;
  sound->frames = kRate / 10;
  g_sounds.push_back(std::move(sound));
  return static_cast<int>(g_sounds.size());
}

int soundVolume(int handle) {
  std::lock_guard lock(g_mutex);
  Sound* s = soundFor(handle);
  return s ? s->volume : -1;
}

std::string soundName(int handle) {
  std::lock_guard lock(g_mutex);
  Sound* s = soundFor(handle);
  return s ? s->name : "";
}

int SetCreateSoundDataType(int type) {
  g_createType = type;
  return 0;
}

int LoadSoundMem(const char* path, int, int) {
  auto sound = std::make_unique<Sound>();
  sound->name = baseName(path);
  bool ok = false;
  if (endsWith(sound->name, ".ogg")) {
    if (g_createType == SOUNDDATA_STREAM) {
      sound->streamed = true;
      if (!lateFileExpected(path)) {
        ok = openOgg(path, *sound);
      } else if (lateFilesHere() && openOgg(lateFilePath(path).c_str(), *sound)) {
        ok = true;
      } else {
        sound->latePath = path;  // a silent stand-in until the file comes
        ok = true;
        ++g_lateSounds;
      }
    } else {
      ok = decodeOggToMemory(path, *sound);
    }
  } else {
    ok = decodeWav(path, *sound);
  }
  if (!ok) {
    platformLog("cannot load sound %s", path);
    return -1;
  }
  std::lock_guard lock(g_mutex);
  g_sounds.push_back(std::move(sound));
  return static_cast<int>(g_sounds.size());
}

void loadLateSounds() {
  if (g_lateSounds == 0) return;
  std::vector<std::pair<Sound*, std::string>> waiting;
  {
    std::lock_guard lock(g_mutex);
    for (auto& sound : g_sounds)
      if (!sound->latePath.empty()) waiting.emplace_back(sound.get(), sound->latePath);
  }
  for (auto& [stand, path] : waiting) {
    Sound arrived;
    arrived.name = stand->name;
    if (!openOgg(lateFilePath(path).c_str(), arrived)) {
      // A damaged file stays silent rather than being tried again on every frame.
      std::lock_guard lock(g_mutex);
      stand->latePath.clear();
      --g_lateSounds;
      continue;
    }
    std::lock_guard lock(g_mutex);
    --g_lateSounds;
    Sound& s = *stand;
    s.ogg = std::move(arrived.ogg);
    s.frames = arrived.frames;
    s.decoderAt = false;
    s.latePath.clear();
    // Where a looping piece has got to by now, as if it had sounded all along.
    if (s.looping && s.position >= s.frames && s.loopFrame < s.frames)
      s.position = s.loopFrame + (s.position - s.loopFrame) % (s.frames - s.loopFrame);
  }
}

int SetLoopPosSoundMem(int loopMs, int handle) {
  std::lock_guard lock(g_mutex);
  Sound* s = soundFor(handle);
  if (!s || loopMs < 0) return -1;
  s->loopFrame = static_cast<std::int64_t>(loopMs) * kRate / 1000;
  return 0;
}

void setSoundsReplaying(bool on) {
  std::lock_guard lock(g_mutex);
  g_replaying = on;
}

int PlaySoundMem(int handle, int playType, int) {
  std::lock_guard lock(g_mutex);
  Sound* s = soundFor(handle);
  if (!s) return -1;
  if (g_replaying && (playType != PLAYTYPE_LOOP || s->playing)) return 0;
  recordSound("play", s->name, playType);
  s->looping = playType == PLAYTYPE_LOOP;
  s->playing = true;
  s->pendingStart = true;
  return 0;
}

int StopSoundMem(int handle) {
  std::lock_guard lock(g_mutex);
  Sound* s = soundFor(handle);
  if (!s) return -1;
  recordSound("stop", s->name, 0);
  s->playing = false;
  s->pendingStart = false;
  s->active = false;
  return 0;
}

int CheckSoundMem(int handle) {
  std::lock_guard lock(g_mutex);
  Sound* s = soundFor(handle);
  if (!s) return -1;
  return s->playing ? 1 : 0;
}

int ChangeVolumeSoundMem(int volume, int handle) {
  std::lock_guard lock(g_mutex);
  Sound* s = soundFor(handle);
  if (!s) return -1;
  volume = std::clamp(volume, 0, 255);
  recordSound("volume", s->name, volume);
  s->volume = volume;
  s->gain = gainForLevel(volume);
  return 0;
}

int InitSoundMem(int) {
  std::lock_guard lock(g_mutex);
  for (auto& sound : g_sounds)
    if (sound->ogg) ov_clear(sound->ogg.get());
  g_sounds.clear();
  g_lateSounds = 0;
  return 0;
}
