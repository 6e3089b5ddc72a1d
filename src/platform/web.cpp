// The browser's side of the platform (emscripten builds only). The window, keyboard, joypads
// (the browser's gamepad interface) and audio output are SDL's own for the web; this file adds
// what a page needs besides: the finished frame drawn onto the page's canvas, waits that hand
// the browser its turn, and the page's request to keep the player's files before it goes away.
// The page script (web/kubelo-page.js) holds the other half: the canvas, the storage in
// IndexedDB and the test interface.
#include "platform/web.h"

#include <SDL.h>
#include <emscripten.h>

#include <cstdint>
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
// NOLINTEND

// Links the helpers SDL's web audio and joysticks need (web_library.js).
extern "C" void kubelo_web_helpers();

void webWait(int ms) {
  emscripten_sleep(static_cast<unsigned>(ms > 0 ? ms : 0));
  g_lastYield = emscripten_get_now();
}

void webPresent() {
  static const bool helpers = (kubelo_web_helpers(), true);
  (void)helpers;
  if (drawingEnabled()) {
    const SDL_Surface* back = backBufferSurface();
    if (back && back->w == SCREEN_WIDTH && back->h == SCREEN_HEIGHT) {
      const std::size_t count = static_cast<std::size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;
      g_rgba.resize(count);
      // 0xAARRGGBB words to R, G, B, A bytes (little-endian 0xAABBGGRR words), fully opaque.
      for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(back->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * back->pitch);
        std::uint32_t* out = g_rgba.data() + static_cast<std::size_t>(y) * SCREEN_WIDTH;
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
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

void webTurn() {
  if (emscripten_get_now() - g_lastYield >= kLongestRun) webWait(0);
}

namespace {
void (*g_suspendHandler)() = nullptr;
}

void setSuspendHandler(void (*handler)()) { g_suspendHandler = handler; }

bool networkAvailable() { return false; }

// The page calls this every few seconds and when it is hidden or about to go: the run may end
// there without a shut-down, so the game writes what its shut-down would.
extern "C" EMSCRIPTEN_KEEPALIVE void kubelo_suspend() {
  if (g_suspendHandler) g_suspendHandler();
}
