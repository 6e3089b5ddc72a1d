// The window, its events and the presentation of the back buffer.
#include <SDL.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

namespace {

SDL_Window* g_window = nullptr;
SDL_Renderer* g_screen = nullptr;  // the window's own renderer
SDL_Texture* g_screenTexture = nullptr;
bool g_initialised = false;
bool g_windowed = true;
bool g_alwaysRun = true;
bool g_active = true;
bool g_closing = false;
int g_width = SCREEN_WIDTH, g_height = SCREEN_HEIGHT;
std::string g_title = "kubelo";
int g_iconId = 0;

#ifndef __EMSCRIPTEN__  // a page has neither a window icon nor a renderer of its own
// The game's 32 x 32 icon, drawn from code: a coral jelly block with a small face.
SDL_Surface* makeIcon() {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return nullptr;
  auto* px = static_cast<Uint32*>(icon->pixels);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Rounded square of radius 7 inside a 1-pixel margin.
      const int cx = x < 8 ? 8 : (x > 23 ? 23 : x);
      const int cy = y < 8 ? 8 : (y > 23 ? 23 : y);
      const int dx = x - cx, dy = y - cy;
      const int d2 = dx * dx + dy * dy;
      Uint32 colour = 0;
      if (d2 <= 49) {
        const bool rim = d2 > 30 || x == 1 || y == 1 || x == 30 || y == 30;
        if (rim) {
          colour = 0xFF2B2540u;
        } else {
          // Coral with a light top-left and a darker bottom-right.
          const int shade = (x + y) - 31;
          const int r = 0xF2 - shade, g = 0x54 - shade, b = 0x5B - shade;
          auto c = [](int v) { return static_cast<Uint32>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
          colour = 0xFF000000u | (c(r) << 16) | (c(g) << 8) | c(b);
          if (y >= 5 && y <= 9 && x >= 6 && x <= 14) colour = 0xFFFFD6D8u;  // gloss
        }
      }
      // Eyes and a smile.
      if ((y >= 13 && y <= 17) && (x == 11 || x == 12 || x == 19 || x == 20)) colour = 0xFF2B2540u;
      if (y == 21 && x >= 12 && x <= 19) colour = 0xFF2B2540u;
      if (y == 20 && (x == 11 || x == 20)) colour = 0xFF2B2540u;
      px[y * 32 + x] = colour;
    }
  }
  return icon;
}

// An OpenGL "accelerated" renderer may run on the processor (Mesa's llvmpipe under a virtual
// display, for one); its name says so.
bool openGlInSoftware(const SDL_RendererInfo& info) {
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  const unsigned char* name = getString(0x1F01);  // GL_RENDERER
  if (!name) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast", "SWR"})
    if (renderer.find(software) != std::string::npos) return true;
  return false;
}

// The window's renderer on a graphics processor, or nullptr when the machine has none.
SDL_Renderer* createAcceleratedRenderer() {
  // Present in step with the display where its rate is close to the game's own, so the
  // picture does not tear; on slower displays the frame pacer alone sets the speed.
  Uint32 flags = SDL_RENDERER_ACCELERATED;
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(g_window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= 59)
    flags |= SDL_RENDERER_PRESENTVSYNC;
  SDL_Renderer* renderer = SDL_CreateRenderer(g_window, -1, flags);
  if (!renderer) return nullptr;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) ||
      !(info.flags & SDL_RENDERER_ACCELERATED) || openGlInSoftware(info)) {
    SDL_DestroyRenderer(renderer);
    return nullptr;
  }
  return renderer;
}

#endif

void toggleFullscreen() {
  if (!g_window) return;
  const bool full = (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(g_window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      g_closing = true;
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          g_closing = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          g_active = false;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          g_active = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      if (!event.key.repeat) {
        const SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT)))
          toggleFullscreen();
      }
      break;
    default:
      break;
  }
  inputHandleEvent(event);
}

}  // namespace

SDL_Window* platformWindow() { return g_window; }
bool platformWindowActive() { return g_active; }

int ChangeWindowMode(int windowed) {
  if (platformConfig().failOperation == "ChangeWindowMode") return -1;
  g_windowed = windowed != 0;
  return 0;
}

namespace {
bool failing(const char* operation) { return platformConfig().failOperation == operation; }
}  // namespace

int SetGraphMode(int width, int height, int colourBits, int) {
  if (failing("SetGraphMode")) return -1;
  if (width != SCREEN_WIDTH || height != SCREEN_HEIGHT || (colourBits != 32 && colourBits != 16)) return -1;
  g_width = width;
  g_height = height;
  return 0;
}

int SetMainWindowText(const char* title) {
  if (!title) return -1;
  g_title = title;
  if (g_window) SDL_SetWindowTitle(g_window, title);
  return 0;
}

int SetAlwaysRunFlag(int flag) {
  g_alwaysRun = flag != 0;
  return 0;
}

int SetWindowIconID(int id) {
  g_iconId = id;
  return 0;
}

int GameLib_Init() {
  if (failing("GameLib_Init")) return -1;
  if (g_initialised) return 0;
  const bool headless = platformHeadless();
  // Before SDL starts, so that SDL leaves these signals to us.
  watchCloseSignals();
  Uint32 systems = headless ? 0 : (SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
  if (SDL_Init(systems) != 0) {
    platformLog("SDL could not start: %s", SDL_GetError());
    return -1;
  }
  if (!graphicsInit()) {
    platformLog("cannot create the back buffer: %s", SDL_GetError());
    SDL_Quit();
    return -1;
  }
  if (!headless) {
#ifdef __EMSCRIPTEN__
    // The page's canvas, 800 x 600; the page scales it to the browser window itself.
    const Uint32 shape = 0;
#else
    const Uint32 shape = SDL_WINDOW_RESIZABLE | (g_windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
#endif
    g_window =
        SDL_CreateWindow(g_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, g_width, g_height, shape);
    if (!g_window) {
      platformLog("cannot open the window: %s", SDL_GetError());
      graphicsShutdown();
      SDL_Quit();
      return -1;
    }
#ifndef __EMSCRIPTEN__
    if (g_iconId != 0) {
      if (SDL_Surface* icon = makeIcon()) {
        SDL_SetWindowIcon(g_window, icon);
        SDL_FreeSurface(icon);
      }
    }
    // The frame is composed in software either way; the window's renderer only shows it,
    // scaled to the window. A graphics processor does that for free; without one SDL's
    // software renderer copies it, which costs far less than a software OpenGL would.
    g_screen = createAcceleratedRenderer();
    if (!g_screen) {
      // Left to itself SDL would show a software renderer's frames through OpenGL again.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      g_screen = SDL_CreateRenderer(g_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!g_screen) {
      platformLog("cannot create a renderer: %s", SDL_GetError());
      SDL_DestroyWindow(g_window);
      g_window = nullptr;
      graphicsShutdown();
      SDL_Quit();
      return -1;
    }
    SDL_RenderSetLogicalSize(g_screen, SCREEN_WIDTH, SCREEN_HEIGHT);
    g_screenTexture =
        SDL_CreateTexture(g_screen, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH, SCREEN_HEIGHT);
    SDL_SetRenderDrawColor(g_screen, 0, 0, 0, 255);
    SDL_RenderClear(g_screen);
    SDL_RenderPresent(g_screen);
#endif  // the page shows the frame on its canvas itself (web.cpp)
  }
  inputInit();
  audioInit();
  textInit();
  g_initialised = true;
  g_closing = false;
  g_active = true;
  return 0;
}

int ProcessMessage() {
  if (!g_initialised) return -1;
  if (platformHeadless()) {
    // Without a window the only events are those of joypads read in tests.
    SDL_Event event;
    if (SDL_WasInit(SDL_INIT_EVENTS))
      while (SDL_PollEvent(&event)) handleEvent(event);
    mixWithoutDevice();
    return g_closing || closeSignalReceived() ? -1 : 0;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) handleEvent(event);
  mixWithoutDevice();  // advances the sounds when there is no audio device
  // A game that does not run in the background waits here, handling its window's events,
  // until it is active again or closed.
  while (!g_alwaysRun && !g_active && !g_closing && !closeSignalReceived()) {
    if (SDL_WaitEventTimeout(&event, 1)) handleEvent(event);
  }
  return g_closing || closeSignalReceived() ? -1 : 0;
}

int ScreenFlip() {
  if (!g_initialised) return -1;
  commitSoundFrame();
#ifdef __EMSCRIPTEN__
  // Headless too: a page driven by an input script still shows what it plays.
  webPresent();
  return 0;
#endif
  if (platformHeadless() || !g_screen) return 0;
  SDL_Surface* back = backBufferSurface();
  if (g_screenTexture && back) SDL_UpdateTexture(g_screenTexture, nullptr, back->pixels, back->pitch);
  // Only a window of another shape than the frame has borders to clear.
  int width = 0, height = 0;
  if (SDL_GetRendererOutputSize(g_screen, &width, &height) != 0 || width != SCREEN_WIDTH || height != SCREEN_HEIGHT)
    SDL_RenderClear(g_screen);
  if (g_screenTexture) SDL_RenderCopy(g_screen, g_screenTexture, nullptr, nullptr);
  SDL_RenderPresent(g_screen);
  return 0;
}

int GameLib_End() {
  if (!g_initialised) return -1;
  textShutdown();
  audioShutdown();
  inputShutdown();
  if (g_screenTexture) SDL_DestroyTexture(g_screenTexture);
  if (g_screen) SDL_DestroyRenderer(g_screen);
  if (g_window) SDL_DestroyWindow(g_window);
  g_screenTexture = nullptr;
  g_screen = nullptr;
  g_window = nullptr;
  graphicsShutdown();
  archiveShutdown();
  SDL_Quit();
  g_initialised = false;
#ifdef __EMSCRIPTEN__
  webEnded();
#endif
  return 0;
}

// Tests and the harness may ask the run to end as a closed window would.
void requestPlatformClose() { g_closing = true; }
