// Images and 2D drawing. Everything is drawn in software into one 800 x 600 back buffer, so
// a headless run and a windowed run produce the same pixels; the window only shows a scaled
// copy of that buffer. Pictures and texts are drawn by our own blitter (blit.h), the stretched
// quadrilaterals of DrawModiGraph by SDL's software renderer over the same buffer.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/blit.h"
#include "platform/picture.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

struct Image {
  Picture picture;
  std::string name;
  // DrawModiGraph draws through SDL's renderer, which needs textures of its own; they are
  // made on first use (the game stretches only two small pictures).
  SDL_Texture* texture = nullptr;
  SDL_Texture* opaqueTexture = nullptr;  // the picture with its alpha ignored
  std::string latePath;                  // a stand-in for a picture whose file comes later
};

SDL_Surface* g_back = nullptr;
SDL_Renderer* g_soft = nullptr;  // SDL's software renderer over the back buffer (DrawModiGraph)
std::vector<Image> g_images;     // handle h is g_images[h - 1]
int g_latePictures = 0;          // stand-ins waiting for their files
int g_blendMode = BLEND_NONE;
int g_blendParam = 0;
int g_brightR = 255, g_brightG = 255, g_brightB = 255;

std::string baseName(const char* path) {
  std::string p(path ? path : "");
  std::size_t cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

Image* imageFor(int handle) {
  if (handle <= 0 || handle > static_cast<int>(g_images.size())) return nullptr;
  Image& image = g_images[static_cast<std::size_t>(handle - 1)];
  return image.picture.pixels ? &image : nullptr;
}

// The arithmetic of a picture drawn now: the blend in force, the brightness and whether the
// picture's transparency counts. False when the draw would leave no trace.
bool drawParams(bool transparent, blit::Params& p) {
  p.red = static_cast<std::uint8_t>(g_brightR);
  p.green = static_cast<std::uint8_t>(g_brightG);
  p.blue = static_cast<std::uint8_t>(g_brightB);
  p.alpha = 255;
  p.opaqueSource = false;
  switch (g_blendMode) {
    case BLEND_ALPHA:
    case BLEND_ADD:
      p.mode = g_blendMode == BLEND_ADD ? blit::Mode::Add : blit::Mode::Blend;
      p.alpha = static_cast<std::uint8_t>(g_blendParam);
      p.opaqueSource = !transparent;
      return p.alpha != 0;
    default:
      p.mode = transparent ? blit::Mode::Blend : blit::Mode::Copy;
      return true;
  }
}

// The back buffer's row y, from column x.
std::uint32_t* backRow(int x, int y) {
  return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(g_back->pixels) + y * g_back->pitch) + x;
}

// Draws a picture upright and unscaled with its top-left corner at (x, y), clipped to the
// screen: transparent runs skipped, opaque runs copied, the rest blended.
void drawUpright(const Picture& image, int x, int y, bool transparent) {
  blit::Params p;
  if (!g_back || !drawParams(transparent, p)) return;
  const int x0 = std::max(0, -x), y0 = std::max(0, -y);
  const int x1 = std::min(image.width, SCREEN_WIDTH - x), y1 = std::min(image.height, SCREEN_HEIGHT - y);
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint32_t* pixels = image.pixels.get();
  const auto width = static_cast<std::size_t>(image.width);
  if (image.uniform) {
    for (int row = y0; row < y1; ++row) blit::fill(backRow(x + x0, y + row), image.colour, x1 - x0, p);
    return;
  }
  if (!blit::skipsClear(p)) {
    for (int row = y0; row < y1; ++row)
      blit::span(backRow(x + x0, y + row), pixels + static_cast<std::size_t>(row) * width + x0, x1 - x0, p);
    return;
  }
  blit::Params copy = p;
  copy.mode = blit::Mode::Copy;
  const bool copyOpaque = blit::copiesOpaque(p);
  for (int row = y0; row < y1; ++row) {
    const std::uint32_t* source = pixels + static_cast<std::size_t>(row) * width;
    std::uint32_t* target = backRow(x, y + row);
    const std::uint32_t last = image.rowSpans[static_cast<std::size_t>(row) + 1];
    for (std::uint32_t k = image.rowSpans[static_cast<std::size_t>(row)]; k < last; ++k) {
      const Span& s = image.spans[k];
      const int a = std::max<int>(s.x, x0), b = std::min<int>(s.x + s.length, x1);
      if (a >= b) continue;
      blit::span(target + a, source + a, b - a, s.opaque && copyOpaque ? copy : p);
    }
  }
}

// Puts the blend, brightness and transparency in force on the texture of a picture about to
// be drawn by SDL's renderer. Returns the texture to draw, or nullptr when the draw would
// leave no trace.
SDL_Texture* prepare(Image& entry, int transFlag) {
  const Picture& image = entry.picture;
  if (!entry.texture) {
    SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.get(), image.width, image.height, 32,
                                                           image.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!view) return nullptr;
    entry.texture = SDL_CreateTextureFromSurface(g_soft, view);
    SDL_FreeSurface(view);
    if (!entry.texture) return nullptr;
  }
  SDL_Texture* texture = entry.texture;
  if (!transFlag && g_blendMode != BLEND_NONE) {
    if (!entry.opaqueTexture) {
      SDL_Surface* copy = SDL_CreateRGBSurfaceWithFormat(0, image.width, image.height, 32, SDL_PIXELFORMAT_ARGB8888);
      if (copy) {
        for (int y = 0; y < copy->h; ++y) {
          auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(copy->pixels) + y * copy->pitch);
          const std::uint32_t* source = image.pixels.get() + static_cast<std::size_t>(y) * image.width;
          for (int x = 0; x < copy->w; ++x) row[x] = source[x] | 0xFF000000u;
        }
        entry.opaqueTexture = SDL_CreateTextureFromSurface(g_soft, copy);
        SDL_FreeSurface(copy);
      }
    }
    if (entry.opaqueTexture) texture = entry.opaqueTexture;
  }
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  Uint8 alpha = 255;
  switch (g_blendMode) {
    case BLEND_ALPHA:
      alpha = static_cast<Uint8>(g_blendParam);
      break;
    case BLEND_ADD:
      mode = SDL_BLENDMODE_ADD;
      alpha = static_cast<Uint8>(g_blendParam);
      break;
    default:
      mode = transFlag ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE;
      break;
  }
  if (mode != SDL_BLENDMODE_NONE && alpha == 0) return nullptr;
  SDL_SetTextureBlendMode(texture, mode);
  SDL_SetTextureAlphaMod(texture, alpha);
  SDL_SetTextureColorMod(texture, static_cast<Uint8>(g_brightR), static_cast<Uint8>(g_brightG),
                         static_cast<Uint8>(g_brightB));
  return texture;
}

std::string number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

std::string joinArgs(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\t';
    out += part;
  }
  return out;
}

}  // namespace

bool graphicsInit() {
  if (g_back) return true;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  g_back = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_WIDTH, SCREEN_HEIGHT, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!g_back) return false;
  g_soft = SDL_CreateSoftwareRenderer(g_back);
  if (!g_soft) {
    SDL_FreeSurface(g_back);
    g_back = nullptr;
    return false;
  }
  SDL_SetRenderDrawColor(g_soft, 0, 0, 0, 255);
  SDL_RenderClear(g_soft);
  return true;
}

void graphicsShutdown() {
  InitGraph();
  if (g_soft) SDL_DestroyRenderer(g_soft);
  if (g_back) SDL_FreeSurface(g_back);
  g_soft = nullptr;
  g_back = nullptr;
}

SDL_Surface* backBufferSurface() {
  if (g_soft) SDL_RenderFlush(g_soft);
  return g_back;
}

const std::uint32_t* backBufferPixels() {
  SDL_Surface* surface = backBufferSurface();
  return surface ? static_cast<const std::uint32_t*>(surface->pixels) : nullptr;
}

std::string currentBlendText() {
  static const char* names[] = {"none", "alpha", "add"};
  const char* mode = g_blendMode >= 0 && g_blendMode <= 2 ? names[g_blendMode] : "none";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s:%d\t%d,%d,%d", mode, g_blendParam, g_brightR, g_brightG, g_brightB);
  return buffer;
}

std::string imageName(int handle) {
  Image* image = imageFor(handle);
  return image ? image->name : "";
}

int SetDrawScreen(int screen) { return screen == SCREEN_BACK ? 0 : -1; }

namespace {
bool g_drawing = true;
}  // namespace
void setDrawingEnabled(bool on) { g_drawing = on; }
bool drawingEnabled() { return g_drawing; }

int ClearDrawScreen() {
  if (!g_back) return -1;
  if (!g_drawing) return 0;
  // Opaque black, row by row: a plain loop that the compiler turns into vector stores (SDL's own
  // fill has vector code only where SDL was built for it, which the browser's build is not).
  for (int y = 0; y < g_back->h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(g_back->pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * g_back->pitch);
    std::fill_n(row, g_back->w, 0xFF000000u);
  }
  return 0;
}

// Makes an image handle of a decoded picture.
static int addImage(Picture&& picture, const std::string& name) {
  Image image;
  image.picture = std::move(picture);
  image.name = name;
  g_images.push_back(std::move(image));
  return static_cast<int>(g_images.size());
}

int LoadGraph(const char* path, int) {
  if (!g_back || !path) return -1;
  Picture picture;
  bool ok = false;
  if (lateFileExpected(path)) {
    if (lateFilesHere() && loadPicture(lateFilePath(path).c_str(), picture))
      return addImage(std::move(picture), baseName(path));
    // Drawn as nothing until its file comes.
    const int handle = addImage(Picture{}, baseName(path));
    g_images.back().latePath = path;
    ++g_latePictures;
    return handle;
  }
  if (!takeDecoded(path, picture, ok)) ok = loadPicture(path, picture);
  return ok ? addImage(std::move(picture), baseName(path)) : -1;
}

bool loadLatePictures(double budgetMs) {
  if (g_latePictures == 0) return false;
  const Uint64 start = SDL_GetPerformanceCounter();
  const double tick = 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
  for (Image& image : g_images) {
    if (image.latePath.empty()) continue;
    if (static_cast<double>(SDL_GetPerformanceCounter() - start) * tick > budgetMs) return true;
    Picture picture;
    // A damaged file leaves the picture drawing nothing, as a failed load does.
    if (loadPicture(lateFilePath(image.latePath).c_str(), picture)) image.picture = std::move(picture);
    image.latePath.clear();
    --g_latePictures;
  }
  return g_latePictures > 0;
}

int createImageFromPixels(const std::uint32_t* pixels, int width, int height, const char* name) {
  if (!g_back || !pixels || width <= 0 || height <= 0 || width > kLargestPicture || height > kLargestPicture) return -1;
  Picture picture;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  picture.pixels.reset(allocatePixels(count));
  if (!picture.pixels) return -1;
  std::memcpy(picture.pixels.get(), pixels, count * 4);
  picture.width = width;
  picture.height = height;
  analysePicture(picture);
  return addImage(std::move(picture), name ? name : "");
}

void preloadGraphs(const std::vector<std::string>& paths) {
  std::vector<std::string> here;
  for (const std::string& path : paths)
    if (!lateFileExpected(path.c_str())) here.push_back(path);
  decodeAhead(here);
}
double preloadGraphsMs() { return decodeAheadMs(); }

int InitGraph(int) {
  stopDecodingAhead();
  for (Image& image : g_images) {
    if (image.texture) SDL_DestroyTexture(image.texture);
    if (image.opaqueTexture) SDL_DestroyTexture(image.opaqueTexture);
  }
  g_images.clear();
  g_latePictures = 0;
  releaseAllPixels();
  return 0;
}

int DrawGraph(int x, int y, int handle, int transFlag) {
  if (!g_drawing) return 0;
  Image* image = imageFor(handle);
  noteDraw("DrawGraph", image ? image->name.c_str() : "", [&] {
    return joinArgs({std::to_string(x), std::to_string(y), std::to_string(transFlag)});
  });
  if (!image) return -1;
  drawUpright(image->picture, x, y, transFlag != 0);
  return 0;
}

namespace {

blit::Columns& scaledColumns() {
  static blit::Columns columns;
  return columns;
}

std::vector<std::uint32_t>& rowScratch() {
  static std::vector<std::uint32_t> scratch;
  return scratch;
}

// The filtering, brightness and blending of a picture drawn now, for the filtered drawers.
blit::Filter currentFilter(bool transparent) {
  blit::Filter filter;
  filter.red = static_cast<std::uint8_t>(g_brightR);
  filter.green = static_cast<std::uint8_t>(g_brightG);
  filter.blue = static_cast<std::uint8_t>(g_brightB);
  filter.alpha = static_cast<std::uint8_t>(g_blendMode == BLEND_NONE ? 255 : g_blendParam);
  filter.add = g_blendMode == BLEND_ADD;
  filter.opaqueMask = transparent ? 0u : 0xFF000000u;
  return filter;
}

// Draws a picture scaled, turned clockwise by `angle` and optionally mirrored, centred on
// (cx, cy), straight into the back buffer with bilinear filtering (edges clamped, as a
// textured quad would be). SDL's own rotation makes a new surface on every call; this keeps
// the title's spinning blocks cheap.
void blitTransformed(const Picture& image, double cx, double cy, double scale, double angle, bool mirror,
                     bool transparent) {
  SDL_Surface* back = backBufferSurface();  // flushes what SDL has queued before we touch pixels
  if (!back || !image.pixels) return;
  const int mode = g_blendMode;
  const int alphaMod = mode == BLEND_NONE ? 255 : g_blendParam;
  if (mode != BLEND_NONE && alphaMod == 0) return;

  const double c = std::cos(angle), s = std::sin(angle);
  const double hw = image.width * scale / 2.0, hh = image.height * scale / 2.0;
  const double ey = std::fabs(hw * s) + std::fabs(hh * c);
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - ey)));
  const int y1 = std::min(SCREEN_HEIGHT - 1, static_cast<int>(std::ceil(cy + ey)));
  const int w = image.width, h = image.height;
  const std::uint32_t* pixels = image.pixels.get();
  const int pitch = image.width;
  // Texel coordinates of a screen point, texel centres at whole numbers.
  const double du = c / scale * (mirror ? -1.0 : 1.0), dv = -s / scale;
  constexpr double kOne = 65536.0;

  const blit::Filter filter = currentFilter(transparent);
  const blit::Texture texture{pixels, w, h, pitch};
  // An opaque texel met at full weight under plain blending with no blend parameter comes out
  // as the tinted texel itself, which the row copy gives too.
  blit::Params tinted;
  tinted.mode = blit::Mode::Copy;
  tinted.red = filter.red;
  tinted.green = filter.green;
  tinted.blue = filter.blue;
  const bool copyOpaque = !filter.add && filter.alpha == 255;
  std::vector<std::uint32_t>& reversed = rowScratch();

  // Only scaled (not turned): every row samples the same columns, worked out on the first.
  const bool upright = s == 0.0;
  blit::Columns& columns = scaledColumns();
  bool columnsReady = false;

  for (int y = y0; y <= y1; ++y) {
    const double py = y + 0.5 - cy;
    // u(x) = u0 + du * x, v(x) = v0 + dv * x for the pixel centre x + 0.5.
    double u0 = ((0.5 - cx) * c + py * s) / scale, v0 = (-(0.5 - cx) * s + py * c) / scale;
    if (mirror) u0 = -u0;
    u0 += w / 2.0;
    v0 += h / 2.0;
    // The span of x whose centre lands inside the picture: 0 <= u < w and 0 <= v < h.
    double lo = 0.0, hi = SCREEN_WIDTH - 1;
    auto clip = [&](double start, double step, double limit) {
      if (step == 0.0) {
        if (start < 0.0 || start >= limit) hi = -1.0;
        return;
      }
      double a = (0.0 - start) / step, b = (limit - start) / step;
      if (a > b) std::swap(a, b);
      lo = std::max(lo, std::ceil(a));
      hi = std::min(hi, std::ceil(b) - 1.0);
    };
    clip(u0, du, w);
    clip(v0, dv, h);
    if (lo > hi) continue;
    const int xa = static_cast<int>(lo), xb = static_cast<int>(hi);
    auto fu = static_cast<std::int64_t>((u0 + du * xa - 0.5) * kOne);
    auto fv = static_cast<std::int64_t>((v0 + dv * xa - 0.5) * kOne);
    const auto stepU = static_cast<std::int64_t>(du * kOne), stepV = static_cast<std::int64_t>(dv * kOne);
    auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(back->pixels) + y * back->pitch);
    // Mirrored at its own size, every pixel centre meets a texel centre of one source row:
    // the row is the source row backwards, so its runs can be skipped and copied.
    const auto firstU = static_cast<int>(fu >> 16), row = static_cast<int>(fv >> 16);
    if (stepU == -65536 && stepV == 0 && ((fu | fv) & 0xFFFF) == 0 && firstU < w && firstU - (xb - xa) >= 0 &&
        row >= 0 && row < h) {
      const std::uint32_t* source = pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(pitch);
      // Texel u lands on pixel at(u); the row's texels run from firstU down to lastU.
      const int lastU = firstU - (xb - xa);
      auto at = [&](int u) { return xa + (firstU - u); };
      auto drawRun = [&](int from, int to, bool opaqueRun) {  // texels [from, to)
        from = std::max(from, lastU);
        to = std::min(to, firstU + 1);
        if (from >= to) return;
        if (opaqueRun && copyOpaque) {
          const int n = to - from;
          reversed.resize(static_cast<std::size_t>(n));
          for (int k = 0; k < n; ++k) reversed[static_cast<std::size_t>(k)] = source[to - 1 - k] | 0xFF000000u;
          blit::span(dst + at(to - 1), reversed.data(), n, tinted);
          return;
        }
        blit::filteredMirror(dst + at(to - 1), source + to - 1, to - from, filter);
      };
      if (!transparent) {
        drawRun(0, w, true);
      } else {
        const std::uint32_t end = image.rowSpans[static_cast<std::size_t>(row) + 1];
        for (std::uint32_t k = image.rowSpans[static_cast<std::size_t>(row)]; k < end; ++k) {
          const Span& run = image.spans[k];
          drawRun(run.x, run.x + run.length, run.opaque);
        }
      }
      continue;
    }
    if (upright && stepV == 0) {
      if (!columnsReady) blit::sampleColumns(columns, xb - xa + 1, w, fu, stepU);
      columnsReady = true;
      blit::filteredScaledRow(dst + xa, xb - xa + 1, columns, texture, fv, filter);
      continue;
    }
    blit::filteredRow(dst + xa, xb - xa + 1, texture, fu, fv, stepU, stepV, filter);
  }
}

// Draws a picture stretched over the screen rectangle [left, right) x [top, bottom), each
// pixel taking the texel under its centre (as SDL's textured triangles did), straight into
// the back buffer. The gauges and bars are drawn this way every frame; SDL's triangles would
// make and free scratch surfaces on each call.
void blitStretched(const Picture& image, int left, int top, int right, int bottom, bool transparent) {
  blit::Params p;
  if (!backBufferSurface() || !image.pixels || right <= left || bottom <= top || !drawParams(transparent, p)) return;
  const int xa = std::max(0, left), xb = std::min(SCREEN_WIDTH, right);
  const int ya = std::max(0, top), yb = std::min(SCREEN_HEIGHT, bottom);
  if (xa >= xb || ya >= yb) return;
  auto texel = [](int pixel, int start, int length, int size) {
    const auto t = (2 * static_cast<std::int64_t>(pixel - start) + 1) * size / (2 * static_cast<std::int64_t>(length));
    return static_cast<int>(std::min<std::int64_t>(t, size - 1));
  };
  // Every row samples the same columns: worked out once.
  const auto n = static_cast<std::size_t>(xb - xa);
  static std::vector<std::int32_t> columns;
  columns.resize(n);
  for (std::size_t k = 0; k < n; ++k) columns[k] = texel(xa + static_cast<int>(k), left, right - left, image.width);
  std::vector<std::uint32_t>& row = rowScratch();
  row.resize(n);
  for (int y = ya; y < yb; ++y) {
    const std::uint32_t* source =
        image.pixels.get() + static_cast<std::size_t>(texel(y, top, bottom - top, image.height)) * image.width;
    for (std::size_t k = 0; k < n; ++k) row[k] = source[columns[k]];
    blit::span(backRow(xa, y), row.data(), xb - xa, p);
  }
}

}  // namespace

int DrawRotaGraph(int x, int y, double scale, double angle, int handle, int transFlag, int turnFlag) {
  if (!g_drawing) return 0;
  Image* image = imageFor(handle);
  noteDraw("DrawRotaGraph", image ? image->name.c_str() : "", [&] {
    return joinArgs({std::to_string(x), std::to_string(y), number(scale), number(angle), std::to_string(transFlag),
                     std::to_string(turnFlag)});
  });
  if (!image || !(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(angle)) return -1;
  if (scale == 1.0 && angle == 0.0 && !turnFlag) {
    const Picture& picture = image->picture;
    drawUpright(picture, x - picture.width / 2, y - picture.height / 2, transFlag != 0);
    return 0;
  }
  blitTransformed(image->picture, x, y, scale, angle, turnFlag != 0, transFlag != 0);
  return 0;
}

int DrawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int handle, int transFlag) {
  if (!g_drawing) return 0;
  Image* image = imageFor(handle);
  noteDraw("DrawModiGraph", image ? image->name.c_str() : "", [&] {
    return joinArgs({std::to_string(x1), std::to_string(y1), std::to_string(x2), std::to_string(y2), std::to_string(x3),
                     std::to_string(y3), std::to_string(x4), std::to_string(y4), std::to_string(transFlag)});
  });
  if (!image) return -1;
  // An upright rectangle (corners clockwise from the top left) is a stretch.
  if (x1 == x4 && x2 == x3 && y1 == y2 && y3 == y4 && x2 >= x1 && y4 >= y1) {
    blitStretched(image->picture, x1, y1, x2, y4, transFlag != 0);
    return 0;
  }
  if (!g_soft) return -1;
  SDL_Texture* texture = prepare(*image, transFlag);
  if (!texture) return 0;
  Uint8 r, g, b, a;
  SDL_GetTextureColorMod(texture, &r, &g, &b);
  SDL_GetTextureAlphaMod(texture, &a);
  const SDL_Color colour{r, g, b, a};
  const SDL_Vertex corners[4] = {
      {{static_cast<float>(x1), static_cast<float>(y1)}, colour, {0.0f, 0.0f}},
      {{static_cast<float>(x2), static_cast<float>(y2)}, colour, {1.0f, 0.0f}},
      {{static_cast<float>(x3), static_cast<float>(y3)}, colour, {1.0f, 1.0f}},
      {{static_cast<float>(x4), static_cast<float>(y4)}, colour, {0.0f, 1.0f}},
  };
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  const int result = SDL_RenderGeometry(g_soft, texture, corners, 4, indices, 6);
  SDL_RenderFlush(g_soft);  // the pixels are in the back buffer before the next draw
  return result == 0 ? 0 : -1;
}

int SetDrawBlendMode(int mode, int param) {
  g_blendMode = (mode == BLEND_ALPHA || mode == BLEND_ADD) ? mode : BLEND_NONE;
  g_blendParam = param < 0 ? 0 : (param > 255 ? 255 : param);
  return 0;
}

int SetDrawBright(int red, int green, int blue) {
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  g_brightR = clamp(red);
  g_brightG = clamp(green);
  g_brightB = clamp(blue);
  return 0;
}

std::uint32_t GetColor(int red, int green, int blue) {
  auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return 0xFF000000u | (clamp(red) << 16) | (clamp(green) << 8) | clamp(blue);
}

// Draws a rendered text (ARGB pixels) with its top-left corner at (x, y), under the blend and
// brightness in force; text always keeps its transparency.
void drawTextPixels(const SDL_Surface* text, int x, int y) {
  if (!g_back || !text || text->format->format != SDL_PIXELFORMAT_ARGB8888) return;
  blit::Params p;
  if (!drawParams(true, p)) return;
  const int x0 = std::max(0, -x), y0 = std::max(0, -y);
  const int x1 = std::min(text->w, SCREEN_WIDTH - x), y1 = std::min(text->h, SCREEN_HEIGHT - y);
  for (int row = y0; row < y1; ++row) {
    const auto* source =
        reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(text->pixels) + row * text->pitch);
    blit::span(backRow(x + x0, y + row), source + x0, x1 - x0, p);
  }
}

bool saveBackBufferPng(const char* path) {
  SDL_Surface* surface = backBufferSurface();
  if (!surface) return false;
  const std::size_t w = static_cast<std::size_t>(surface->w);
  std::vector<std::uint8_t> rgb(w * static_cast<std::size_t>(surface->h) * 3);
  for (int y = 0; y < surface->h; ++y) {
    const auto* src =
        reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
    std::uint8_t* dst = rgb.data() + static_cast<std::size_t>(y) * w * 3;
    for (std::size_t x = 0; x < w; ++x) {
      dst[x * 3 + 0] = static_cast<std::uint8_t>(src[x] >> 16);
      dst[x * 3 + 1] = static_cast<std::uint8_t>(src[x] >> 8);
      dst[x * 3 + 2] = static_cast<std::uint8_t>(src[x]);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(surface->w);
  image.height = static_cast<png_uint_32>(surface->h);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
}
