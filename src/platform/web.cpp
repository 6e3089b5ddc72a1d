// The browser's side of the platform (emscripten builds only). The window, keyboard, joypads
// (the browser's gamepad interface) and audio output are SDL's own for the web; this file adds
// what a page needs besides: the finished frame drawn onto the page's canvas, waits that hand
// the browser its turn, and the page's request to keep the player's files before it goes away.
// The page script (web/kubelo-page.js) holds the other half: the canvas, the storage in
// IndexedDB and the test interface.
#include "platform/web.h"

#include <SDL.h>
#include <emscripten.h>
#include <wasm_simd128.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

std::vector<std::uint32_t> g_rgba;  // the frame as the canvas takes it: R, G, B, A bytes
double g_lastYield = 0.0;           // when the browser last had its turn (ms, the page's clock)

// Runs that never really wait (a virtual clock, or a machine that cannot keep up) still give the
// browser its turn this often, so the page paints and its events arrive. The virtual clock's
// turn is taken in the frame pacer's wait, outside the measured pass; the other is a fallback.
constexpr double kLongestRun = 50.0;
constexpr double kLongestStall = 200.0;

}  // namespace

// NOLINTBEGIN: the page script's side, written in JavaScript.
EM_JS(void, pageShowFrame, (const void* rgba, int width, int height), {
  if (Module.kubeloShowFrame) Module.kubeloShowFrame(rgba, width, height);
});
EM_JS(void, pageRunEnded, (), {
  if (Module.kubeloEnded) Module.kubeloEnded();
});
EM_JS(void, pageTouchRead, (unsigned held), {
  if (Module.kubeloTouchRead) Module.kubeloTouchRead(held);
});
EM_JS(void, pageVibration, (int on), {
  if (Module.kubeloVibration) Module.kubeloVibration(on != 0);
});
EM_JS(void, pageTitleReached, (), {
  if (Module.kubeloTitleReached) Module.kubeloTitleReached();
});
EM_JS(int, pageOffline, (), { return typeof navigator == 'object' && navigator.onLine == false ? 1 : 0; });
EM_JS(int, pageLateFile, (const char* path), {
  var late = Module.kubeloLateFiles;
  return late && late[UTF8ToString(path)] ? 1 : 0;
});
EM_JS(int, pagePaced, (), { return Module.kubeloPaced ? 1 : 0; });
// The page's own address as a match server's: HOST:PORT, the port written out.
EM_JS(char*, pageServer, (), {
  var text = String();
  if (typeof location == 'object' && (location.protocol == 'http:' || location.protocol == 'https:'))
    text = location.hostname.indexOf(':') >= 0 ? '[' + location.hostname + ']' : location.hostname;
  if (text) text += ':' + (location.port || (location.protocol == 'https:' ? '443' : '80'));
  var size = lengthBytesUTF8(text) + 1;
  var out = _malloc(size);
  if (out) stringToUTF8(text, out, size);
  return out;
});
EM_JS(void, pageRoomLink, (const char* link), {
  if (Module.kubeloRoomLink) Module.kubeloRoomLink(UTF8ToString(link));
});
// NOLINTEND

namespace {

// The touch controls, as the page reports them.
std::uint32_t g_touchHeld = 0;     // held now
std::uint32_t g_touchPressed = 0;  // went down since the game last read them
std::uint32_t g_touchRead = 0;     // what the game read last
bool g_touchShown = false;
int g_vibration = -1;  // as the page was told last (-1: not yet)

bool g_lateFilesHere = false;  // the page has stored the files it fetches after the start
// The most a frame spends decoding pictures that came late.
constexpr double kLatePicturesBudget = 6.0;

}  // namespace

// Links the helpers SDL's web audio and joysticks need (web_library.js).
extern "C" void kubelo_web_helpers();

void webWait(int ms) {
  emscripten_sleep(static_cast<unsigned>(ms > 0 ? ms : 0));
  g_lastYield = emscripten_get_now();
}

void webPresent() {
  static const bool helpers = (kubelo_web_helpers(), true);
  (void)helpers;
  if (g_lateFilesHere) {
    loadLateSounds();
    loadLatePictures(kLatePicturesBudget);
  }
  if (drawingEnabled()) {
    const SDL_Surface* back = backBufferSurface();
    if (back && back->w == SCREEN_WIDTH && back->h == SCREEN_HEIGHT) {
      const std::size_t count = static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
      g_rgba.resize(count);
      // 0xAARRGGBB words to R, G, B, A bytes (little-endian 0xAABBGGRR words), fully opaque:
      // four pixels at a time, their bytes swapped by one vector shuffle.
      const v128_t opaque = wasm_i32x4_splat(static_cast<std::int32_t>(0xFF000000u));
      for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(back->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * back->pitch);
        std::uint32_t* out = g_rgba.data() + static_cast<std::size_t>(y) * SCREEN_WIDTH;
        int x = 0;
        for (; x + 4 <= SCREEN_WIDTH; x += 4) {
          const v128_t p = wasm_v128_load(row + x);
          const v128_t rgba = wasm_i8x16_shuffle(p, p, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
          wasm_v128_store(out + x, wasm_v128_or(rgba, opaque));
        }
        for (; x < SCREEN_WIDTH; ++x) {
          const std::uint32_t p = row[x];
          out[x] = 0xFF000000u | (p & 0x0000FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        }
      }
      pageShowFrame(g_rgba.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
    }
  }
  if (emscripten_get_now() - g_lastYield >= kLongestStall) webWait(0);
}

// The page cannot learn it from main's return: main has returned to the page at its first wait.
void webEnded() { pageRunEnded(); }

void webTurn(int ms) {
  // A page asked to keep a player's pace (a test that touches its controls) waits the real time.
  static const bool paced = pagePaced() != 0;
  if (paced)
    webWait(ms);
  else if (emscripten_get_now() - g_lastYield >= kLongestRun)
    webWait(0);
}

namespace {
void (*g_suspendHandler)() = nullptr;
}

void setSuspendHandler(void (*handler)()) { g_suspendHandler = handler; }

bool networkAvailable() { return false; }

std::string pageServerAddress() {
  char* text = pageServer();
  if (!text) return {};
  std::string out(text);
  std::free(text);
  return out;
}

void showRoomLink(const std::string& link) { pageRoomLink(link.c_str()); }

bool networkMissing() { return pageOffline() != 0; }

void titleReached() { pageTitleReached(); }

std::uint32_t touchButtons() {
  const std::uint32_t held = g_touchHeld | g_touchPressed;
  g_touchPressed = 0;
  if (held != g_touchRead) {
    g_touchRead = held;
    pageTouchRead(held);
  }
  return held;
}

bool touchControlsShown() { return g_touchShown; }

void setTouchVibration(bool on) {
  if (g_vibration == (on ? 1 : 0)) return;
  g_vibration = on ? 1 : 0;
  pageVibration(g_vibration);
}

// The page names the files it fetches late as "dat/kubelo_b/x.ogg" (lower case).
bool lateFileExpected(const char* path) {
  if (!path) return false;
  std::string key(path);
  for (char& c : key) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return pageLateFile(key.c_str()) != 0;
}

bool lateFilesHere() { return g_lateFilesHere; }

// Each archive's late files are in an archive of their own beside it: "dat/kubelo_b\\x.ogg"
// comes from "dat/kubelo_b_late.pak".
std::string lateFilePath(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return path;
  return path.substr(0, cut) + "_late" + path.substr(cut);
}

// The page's touch controls: the buttons held (bits as TOUCH_LEFT ...), and whether they are
// shown at all.
extern "C" EMSCRIPTEN_KEEPALIVE void kubelo_touch(unsigned held, int shown) {
  held &= 0x7Fu;
  g_touchPressed |= held & ~g_touchHeld;
  g_touchHeld = held;
  g_touchShown = shown != 0;
}

// The page has stored the files it fetches after the start; the stand-ins take them from the
// next frame on.
extern "C" EMSCRIPTEN_KEEPALIVE void kubelo_late_files() { g_lateFilesHere = true; }

// The page calls this every few seconds and when it is hidden or about to go: the run may end
// there without a shut-down, so the game writes what its shut-down would.
extern "C" EMSCRIPTEN_KEEPALIVE void kubelo_suspend() {
  if (g_suspendHandler) g_suspendHandler();
}
