// Text in TrueType fonts (SDL_ttf), drawn anti-aliased with an edge into the back buffer.
// Rendered strings are cached as pixels, so a text drawn every frame costs one blit; the
// cache holds at most a fixed number of strings and of bytes, dropping the least recently
// drawn first.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// Fonts installed on Debian that can stand in when the game's own font file is missing.
constexpr const char* kSystemFonts[] = {
    "/usr/share/fonts/truetype/motoya-l-maruberi/MTLmr3m.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// The asked-for settings beside the faces opened from them. There is no destructor, so a Font may
// be copied as the vector grows, and closeFont has to run before one is thrown away.
struct Font {
  bool used = false;
  int size = 16;
  int thickness = 6;
  int type = FONTTYPE_ANTIALIASING_EDGE;
  int edge = 1;
  TTF_Font* inner = nullptr;
  TTF_Font* outline = nullptr;
  // Set by the first attempt even when it fails, so a missing font file is searched for and logged
  // once instead of at every draw; closeFont allows a new attempt.
  bool opened = false;
};

// The cache owns the pixels until dropOldest or clearCache frees them. The edge is the margin the
// outline added on each side, and age is this text's own node in g_ages.
struct CachedText {
  SDL_Surface* pixels;  // ARGB
  int edge;
  std::size_t bytes;
  std::list<std::string>::iterator age;
};

bool g_ttfStarted = false;
std::vector<std::string> g_privateFonts;  // registered for this run, newest last
// Single fonts are never taken out, so a handle keeps its index until InitFontToHandle empties the
// vector.
std::vector<Font> g_fonts;                // handle h is g_fonts[h - 1]
Font g_default;                           // the font of DrawString / DrawFormatString
std::unordered_map<std::string, CachedText> g_cache;
// Holds exactly the keys of g_cache, each once; whatever changes one must change the other, and
// g_cacheBytes with them.
std::list<std::string> g_ages;  // most recently used first
std::size_t g_cacheBytes = 0;
constexpr std::size_t kCacheLimit = 512;
constexpr std::size_t kCacheByteLimit = 4u << 20;

int defaultEdge(int size) { return size >= 24 ? 2 : 1; }

// Tries the newest registered file first, then the system fonts, opening each only to see that it
// can be read. Empty when none can.
std::string fontFile() {
  for (auto it = g_privateFonts.rbegin(); it != g_privateFonts.rend(); ++it) {
    if (std::FILE* f = std::fopen(it->c_str(), "rb")) {
      std::fclose(f);
      return *it;
    }
  }
  for (const char* path : kSystemFonts) {
    if (std::FILE* f = std::fopen(path, "rb")) {
      std::fclose(f);
      return path;
    }
  }
  return "";
}

void closeFont(Font& font) {
  if (font.inner) TTF_CloseFont(font.inner);
  if (font.outline) TTF_CloseFont(font.outline);
  font.inner = nullptr;
  font.outline = nullptr;
  font.opened = false;
}

void clearCache() {
  for (auto& entry : g_cache) SDL_FreeSurface(entry.second.pixels);
  g_cache.clear();
  g_ages.clear();
  g_cacheBytes = 0;
}

// The cache must not be empty. The key is read from the list's last node, so that node goes last,
// after the map entry has been found and erased.
void dropOldest() {
  auto oldest = g_cache.find(g_ages.back());
  g_cacheBytes -= oldest->second.bytes;
  SDL_FreeSurface(oldest->second.pixels);
  g_cache.erase(oldest);
  g_ages.pop_back();
}

// Opens the font's faces on first use (whatever face was asked for, the registered font file
// is used, so a face name that is not found falls back to the game's font).
bool openFont(Font& font) {
  if (font.opened) return font.inner != nullptr;
  font.opened = true;
  if (!g_ttfStarted) return false;
  const std::string file = fontFile();
  if (file.empty()) {
    platformLog("no font file to draw text with");
    return false;
  }
  font.inner = TTF_OpenFont(file.c_str(), font.size);
  if (!font.inner) {
    platformLog("cannot open font %s: %s", file.c_str(), TTF_GetError());
    return false;
  }
  if (font.thickness > 6) TTF_SetFontStyle(font.inner, TTF_STYLE_BOLD);
  if (font.type == FONTTYPE_EDGE || font.type == FONTTYPE_ANTIALIASING_EDGE) {
    // The outline width is a setting of the whole face, so the edge needs a second one; setting it
    // on the inner face would outline the fill too. If this open fails, the text is still drawn,
    // without an edge.
    font.outline = TTF_OpenFont(file.c_str(), font.size);
    if (font.outline) {
      // Both faces need the same style, or the fill would not match the shape of its edge.
      if (font.thickness > 6) TTF_SetFontStyle(font.outline, TTF_STYLE_BOLD);
      TTF_SetFontOutline(font.outline, font.edge);
    }
  }
  return true;
}

// Takes 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 255, green 128, blue 0, always
// opaque.
SDL_Color toColour(std::uint32_t c) {
  return SDL_Color{static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c), 255};
}

// Lays the text's pixels over its outline with the rounding of SDL's x86 alpha blitter, here
// on every processor (SDL's portable blitter rounds differently): colour channels
// (s·a >> 8) + (d·(255 − a) >> 8), alpha (a·255 >> 8) + (dA·(255 − a) >> 8); a text pixel of
// alpha 0 leaves the outline, one of 255 replaces it. Both are ARGB surfaces; what lies past
// the outline's edge is cut off.
void overlayText(const SDL_Surface* text, SDL_Surface* outline, int left, int top) {
  const int rows = std::min(text->h, outline->h - top);
  const int columns = std::min(text->w, outline->w - left);
  for (int y = 0; y < rows; ++y) {
    // The pitch counts bytes and may exceed the visible width, so rows are stepped on byte
    // pointers before the cast to pixels.
    const auto* from = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(text->pixels) +
                                                              static_cast<std::ptrdiff_t>(y) * text->pitch);
    auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(outline->pixels) +
                                                static_cast<std::ptrdiff_t>(y + top) * outline->pitch) +
               left;
    for (int x = 0; x < columns; ++x) {
      const std::uint32_t s = from[x];
      const std::uint32_t a = s >> 24;
      if (a == 0) continue;
      if (a == 255) {
        to[x] = s;
        continue;
      }
      const std::uint32_t d = to[x];
      std::uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t sc = (s >> shift) & 0xFFu, dc = (d >> shift) & 0xFFu;
        // For a = 128, a colour 200 over 100 gives 100 + 49 = 149, and alpha over an opaque
        // outline gives 127 + 126 = 253. The two parts never add up to more than 254, so no
        // channel carries into the next.
        const std::uint32_t weight = shift == 24 ? 255u : a;
        out |= (((sc * weight) >> 8) + ((dc * (255u - a)) >> 8)) << shift;
      }
      to[x] = out;
    }
  }
}

// The caller owns the surface, or gets null on failure. The smooth form is ARGB, the solid one
// 8-bit with a palette, which textFor converts afterwards.
SDL_Surface* render(TTF_Font* f, const char* text, SDL_Color colour, bool smooth) {
  return smooth ? TTF_RenderUTF8_Blended(f, text, colour) : TTF_RenderUTF8_Solid(f, text, colour);
}

// The text's pixels, from the cache when it is there.
const CachedText* textFor(int fontId, Font& font, const char* text, std::uint32_t colour, std::uint32_t edge) {
  char head[48];
  // Font 2 in white with a black edge gives "2|ffffff|000000|" before the text. Size, type and
  // thickness are not in the key, so whoever changes them on a font in use has to clear the cache.
  std::snprintf(head, sizeof head, "%d|%06x|%06x|", fontId, colour & 0xFFFFFFu, edge & 0xFFFFFFu);
  const std::string key = head + std::string(text);
  auto found = g_cache.find(key);
  if (found != g_cache.end()) {
    // Splicing moves the node without invalidating iterators, so the entry's age stays right.
    g_ages.splice(g_ages.begin(), g_ages, found->second.age);
    return &found->second;
  }
  if (!openFont(font)) return nullptr;
  const bool smooth = font.type == FONTTYPE_ANTIALIASING || font.type == FONTTYPE_ANTIALIASING_EDGE;
  SDL_Surface* inner = render(font.inner, text, toColour(colour), smooth);
  if (!inner) return nullptr;
  int edgeSize = 0;
  SDL_Surface* result = inner;
  if (font.outline) {
    SDL_Surface* outline = render(font.outline, text, toColour(edge), smooth);
    if (outline) {
      edgeSize = font.edge;
      // Reading pixels directly needs both surfaces to be ARGB and to need no lock; otherwise
      // SDL's own blit lays the text over the outline.
      if (inner->format->format == SDL_PIXELFORMAT_ARGB8888 && outline->format->format == SDL_PIXELFORMAT_ARGB8888 &&
          !SDL_MUSTLOCK(inner) && !SDL_MUSTLOCK(outline)) {
        // The outlined rendering is larger by the edge on every side, so the fill starts that far
        // in from its top left corner.
        overlayText(inner, outline, edgeSize, edgeSize);
      } else {
        SDL_SetSurfaceBlendMode(inner, SDL_BLENDMODE_BLEND);
        SDL_Rect at{edgeSize, edgeSize, inner->w, inner->h};
        SDL_BlitSurface(inner, nullptr, outline, &at);
      }
      SDL_FreeSurface(inner);
      result = outline;
    }
  }
  if (result->format->format != SDL_PIXELFORMAT_ARGB8888) {
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(result, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(result);
    if (!converted) return nullptr;
    result = converted;
  }
  // A surface of pitch 1200 and height 40 counts 48000 bytes, so 87 of them fit the byte limit.
  // The loop below also stops at an empty cache, so a text larger than the whole limit is still
  // kept, alone.
  const std::size_t bytes = static_cast<std::size_t>(result->pitch) * static_cast<std::size_t>(result->h);
  while (!g_cache.empty() && (g_cache.size() >= kCacheLimit || g_cacheBytes + bytes > kCacheByteLimit)) dropOldest();
  // Added only after the dropping: dropOldest expects every key in the list to have its entry in
  // the map.
  g_ages.push_front(key);
  CachedText& entry = g_cache[key];
  entry = CachedText{result, edgeSize, bytes, g_ages.begin()};
  g_cacheBytes += bytes;
  return &entry;
}

// Moves the picture back by its edge so that x, y is the corner of the fill: with x = 100 and an
// edge of 2, the surface starts at 98 and the fill at 100. The edge therefore never shifts a text.
void drawWith(int fontId, Font& font, int x, int y, const char* text, std::uint32_t colour, std::uint32_t edge) {
  if (!text || !*text) return;
  const CachedText* t = textFor(fontId, font, text, colour, edge);
  if (t) drawTextPixels(t->pixels, x - t->edge, y - t->edge);
}

// Null for 0, negative or unknown handles. The pointer goes stale when another font is created,
// since the vector may move.
Font* fontFor(int handle) {
  if (handle <= 0 || handle > static_cast<int>(g_fonts.size())) return nullptr;
  Font& font = g_fonts[static_cast<std::size_t>(handle - 1)];
  return font.used ? &font : nullptr;
}

// Joins the numbers with tabs for the draw log. Colours widen to long long without turning
// negative, so 0xFFFFFFFF reads 4294967295.
std::string args(std::initializer_list<long long> values) {
  std::string out;
  for (long long v : values) {
    if (!out.empty()) out += '\t';
    out += std::to_string(v);
  }
  return out;
}

void resetDefault() {
  closeFont(g_default);
  g_default.size = 16;
  g_default.thickness = 6;
  g_default.type = FONTTYPE_ANTIALIASING_EDGE;
  g_default.edge = defaultEdge(16);
  g_default.used = true;
}

}  // namespace

// May be called again: SDL_ttf is started only once, while the default font returns to its first
// settings each time, even if the start failed.
bool textInit() {
  if (!g_ttfStarted) g_ttfStarted = TTF_Init() == 0;
  if (!g_ttfStarted) platformLog("cannot start the font renderer: %s", TTF_GetError());
  resetDefault();
  return g_ttfStarted;
}

// Every face has to be closed before TTF_Quit, so the handles' fonts and the default one go first.
void textShutdown() {
  InitFontToHandle();
  closeFont(g_default);
  if (g_ttfStarted) TTF_Quit();
  g_ttfStarted = false;
}

int registerPrivateFont(const char* path) {
  if (!path) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    platformLog("font file %s not found", path);
    return 0;
  }
  std::fclose(f);
  // Faces already open keep their file; the new one counts from the next openFont that has to open
  // its faces.
  g_privateFonts.emplace_back(path);
  return 1;
}

// Takes out one registration, the oldest of that path, so a file registered twice needs two calls.
int removePrivateFont(const char* path) {
  for (auto it = g_privateFonts.begin(); it != g_privateFonts.end(); ++it) {
    if (path && *it == path) {
      g_privateFonts.erase(it);
      return 1;
    }
  }
  return 0;
}

// Only records the settings; the file is opened at the first draw or measurement, so a handle is
// returned even when no font exists. Negative values choose defaults: size 30 with edge -1 gets an
// edge of 2.
int CreateFontToHandle(const char*, int size, int thickness, int fontType, int, int edgeSize, int, int) {
  Font font;
  font.used = true;
  font.size = size > 0 ? size : 16;
  font.thickness = thickness >= 0 ? thickness : 6;
  font.type = fontType >= 0 ? fontType : FONTTYPE_NORMAL;
  font.edge = edgeSize > 0 ? edgeSize : defaultEdge(font.size);
  g_fonts.push_back(font);
  return static_cast<int>(g_fonts.size());
}

// Both arguments are ignored. Closing the faces makes the next draw look for the font file anew,
// and the cached texts go because their key would still match.
int ChangeFont(const char*, int) {
  closeFont(g_default);
  clearCache();
  return 0;
}

// The type decides whether an outline face is opened, so the faces must be opened again.
int ChangeFontType(int fontType) {
  closeFont(g_default);
  clearCache();
  g_default.type = fontType;
  return 0;
}

int SetFontThickness(int thickness) {
  closeFont(g_default);
  clearCache();
  g_default.thickness = thickness;
  return 0;
}

int SetFontSize(int size) {
  closeFont(g_default);
  clearCache();
  g_default.size = size > 0 ? size : 16;
  // The edge follows the size here: 24 and above gives 2, anything smaller 1.
  g_default.edge = defaultEdge(g_default.size);
  return 0;
}

int DrawString(int x, int y, const char* text, std::uint32_t colour, std::uint32_t edgeColour) {
  if (!drawingEnabled()) return 0;
  noteDraw("DrawString", text ? text : "", [&] { return args({x, y, colour, edgeColour}); });
  drawWith(0, g_default, x, y, text, colour, edgeColour);
  return 0;
}

namespace {

// Both formatted drawings: the text cut at 1023 bytes, logged under the operation's name with
// its own arguments (the default font's drawing has no font handle among them).
int drawFormatted(const char* operation, int x, int y, std::uint32_t colour, const int* fontHandle, const char* format,
                  va_list list) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, list);
  noteDraw(operation, buffer, [&] { return fontHandle ? args({x, y, colour, *fontHandle}) : args({x, y, colour}); });
  // A null pointer means the default font, whose cache id 0 cannot clash with handles, which start
  // at 1. An unknown handle gives -1, after the call has been logged.
  Font* font = fontHandle ? fontFor(*fontHandle) : &g_default;
  if (!font) return -1;
  drawWith(fontHandle ? *fontHandle : 0, *font, x, y, buffer, colour, 0);
  return 0;
}

}  // namespace

int DrawFormatString(int x, int y, std::uint32_t colour, const char* format, ...) {
  if (!drawingEnabled()) return 0;
  va_list list;
  va_start(list, format);
  const int result = drawFormatted("DrawFormatString", x, y, colour, nullptr, format, list);
  va_end(list);
  return result;
}

int DrawStringToHandle(int x, int y, const char* text, std::uint32_t colour, int fontHandle, std::uint32_t edgeColour,
                       int verticalFlag) {
  if (!drawingEnabled()) return 0;
  noteDraw("DrawStringToHandle", text ? text : "", [&] {
    return args({x, y, colour, fontHandle, edgeColour, verticalFlag});
  });
  Font* font = fontFor(fontHandle);
  if (!font) return -1;
  drawWith(fontHandle, *font, x, y, text, colour, edgeColour);
  return 0;
}

int DrawFormatStringToHandle(int x, int y, std::uint32_t colour, int fontHandle, const char* format, ...) {
  if (!drawingEnabled()) return 0;
  va_list list;
  va_start(list, format);
  const int result = drawFormatted("DrawFormatStringToHandle", x, y, colour, &fontHandle, format, list);
  va_end(list);
  return result;
}

// Measures what drawWith would cover, edge included: a text of 80 by 18 with an edge of 2 gives 84
// by 22. Handle 0 is the default font here. Empty text has the font's height, and on failure both
// sizes stay 0.
bool GetDrawStringSizeToHandle(const char* text, int fontHandle, int& width, int& height) {
  width = height = 0;
  Font* font = fontHandle == 0 ? &g_default : fontFor(fontHandle);
  if (!font || !openFont(*font)) return false;
  int w = 0, h = 0;
  if (text && *text && TTF_SizeUTF8(font->inner, text, &w, &h) != 0) return false;
  if (!text || !*text) h = TTF_FontHeight(font->inner);
  // Asks for the opened outline face, not the type, so no margin is added when that face could not
  // be opened.
  const int edge = font->outline ? font->edge : 0;
  width = w + 2 * edge;
  height = h + 2 * edge;
  return true;
}

// Ends every handle at once. The next font created is handle 1 again, so the cache must go too, or
// it would be given texts rendered in the old font 1.
int InitFontToHandle() {
  for (Font& font : g_fonts) closeFont(font);
  g_fonts.clear();
  clearCache();
  return 0;
}

int InitKeyInput() { return 0; }
