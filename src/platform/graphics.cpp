// Images and 2D drawing. Everything is drawn by SDL's software renderer into one
// 800 x 600 back buffer, so a headless run and a windowed run produce the same pixels;
// the window only shows a scaled copy of that buffer.
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

struct Image {
  SDL_Texture* texture = nullptr;
  SDL_Texture* opaque = nullptr;  // made on first use: the picture with its alpha ignored
  SDL_Surface* pixels = nullptr;  // kept to build the opaque copy
  int width = 0;
  int height = 0;
  std::string name;
};

SDL_Surface* g_back = nullptr;
SDL_Renderer* g_soft = nullptr;
std::vector<Image> g_images;  // handle h is g_images[h - 1]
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
  return image.texture ? &image : nullptr;
}

// Decodes a PNG held in memory into a 32-bit ARGB surface; nullptr on any error.
SDL_Surface* decodePng(const std::vector<std::uint8_t>& file, const std::string& name) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    platformLog("%s is not a readable PNG file (%s)", name.c_str(), image.message);
    return nullptr;
  }
  if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
    platformLog("%s: picture size %ux%u refused", name.c_str(), image.width, image.height);
    png_image_free(&image);
    return nullptr;
  }
  image.format = PNG_FORMAT_BGRA;  // BGRA bytes = ARGB8888 words on little-endian machines
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width),
                                                        static_cast<int>(image.height), 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) {
    png_image_free(&image);
    return nullptr;
  }
  if (!png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr)) {
    platformLog("%s: damaged PNG data (%s)", name.c_str(), image.message);
    SDL_FreeSurface(surface);
    return nullptr;
  }
  return surface;
}

// Puts the blend, brightness and transparency in force on the picture about to be drawn.
// Returns the texture to draw, or nullptr when the draw would leave no trace.
SDL_Texture* prepare(Image& image, int transFlag) {
  SDL_Texture* texture = image.texture;
  if (!transFlag && g_blendMode != BLEND_NONE) {
    if (!image.opaque) {
      SDL_Surface* copy = SDL_DuplicateSurface(image.pixels);
      if (copy) {
        SDL_LockSurface(copy);
        for (int y = 0; y < copy->h; ++y) {
          auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(copy->pixels) + y * copy->pitch);
          for (int x = 0; x < copy->w; ++x) row[x] |= 0xFF000000u;
        }
        SDL_UnlockSurface(copy);
        image.opaque = SDL_CreateTextureFromSurface(g_soft, copy);
        SDL_FreeSurface(copy);
      }
    }
    if (image.opaque) texture = image.opaque;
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

SDL_Renderer* backBufferRenderer() { return g_soft; }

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
  if (!g_soft) return -1;
  if (!g_drawing) return 0;
  SDL_SetRenderDrawColor(g_soft, 0, 0, 0, 255);
  return SDL_RenderClear(g_soft) == 0 ? 0 : -1;
}

// Makes an image handle of a surface (the image keeps the surface).
static int addImage(SDL_Surface* surface, const std::string& name) {
  SDL_Texture* texture = SDL_CreateTextureFromSurface(g_soft, surface);
  if (!texture) {
    SDL_FreeSurface(surface);
    return -1;
  }
  Image image;
  image.texture = texture;
  image.pixels = surface;
  image.width = surface->w;
  image.height = surface->h;
  image.name = name;
  g_images.push_back(std::move(image));
  return static_cast<int>(g_images.size());
}

int LoadGraph(const char* path, int) {
  if (!g_soft) return -1;
  std::string name = baseName(path);
  std::vector<std::uint8_t> file;
  if (!fileReadAll(path, file)) {
    platformLog("cannot read image %s", path);
    return -1;
  }
  SDL_Surface* surface = decodePng(file, name);
  return surface ? addImage(surface, name) : -1;
}

int createImageFromPixels(const std::uint32_t* pixels, int width, int height, const char* name) {
  if (!g_soft || !pixels || width <= 0 || height <= 0) return -1;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return -1;
  for (int y = 0; y < height; ++y)
    std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch, pixels + y * width,
                static_cast<std::size_t>(width) * 4);
  return addImage(surface, name ? name : "");
}

int InitGraph(int) {
  for (Image& image : g_images) {
    if (image.texture) SDL_DestroyTexture(image.texture);
    if (image.opaque) SDL_DestroyTexture(image.opaque);
    if (image.pixels) SDL_FreeSurface(image.pixels);
  }
  g_images.clear();
  return 0;
}

int DrawGraph(int x, int y, int handle, int transFlag) {
  if (!g_drawing) return 0;
  Image* image = imageFor(handle);
  recordDraw("DrawGraph", image ? image->name : "", joinArgs({std::to_string(x), std::to_string(y),
                                                                std::to_string(transFlag)}));
  if (!image) return -1;
  SDL_Texture* texture = prepare(*image, transFlag);
  if (!texture) return 0;
  SDL_Rect dst{x, y, image->width, image->height};
  return SDL_RenderCopy(g_soft, texture, nullptr, &dst) == 0 ? 0 : -1;
}

namespace {

// Draws a picture scaled, turned clockwise by `angle` and optionally mirrored, centred on
// (cx, cy), straight into the back buffer with bilinear filtering (edges clamped, as a
// textured quad would be). SDL's own rotation makes a new surface on every call; this keeps
// the title's spinning blocks cheap.
void blitTransformed(const Image& image, double cx, double cy, double scale, double angle, bool mirror,
                     bool transparent) {
  SDL_Surface* back = backBufferSurface();  // flushes what SDL has queued before we touch pixels
  const SDL_Surface* src = image.pixels;
  if (!back || !src) return;
  const int mode = g_blendMode;
  const int alphaMod = mode == BLEND_NONE ? 255 : g_blendParam;
  if (mode != BLEND_NONE && alphaMod == 0) return;

  const double c = std::cos(angle), s = std::sin(angle);
  const double hw = image.width * scale / 2.0, hh = image.height * scale / 2.0;
  const double ey = std::fabs(hw * s) + std::fabs(hh * c);
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - ey)));
  const int y1 = std::min(SCREEN_HEIGHT - 1, static_cast<int>(std::ceil(cy + ey)));
  const int w = image.width, h = image.height;
  const auto* pixels = static_cast<const std::uint32_t*>(src->pixels);
  const int pitch = src->pitch / 4;
  const std::uint32_t opaque = transparent ? 0u : 0xFF000000u;
  const std::uint32_t tint[3] = {static_cast<std::uint32_t>(g_brightR), static_cast<std::uint32_t>(g_brightG),
                                 static_cast<std::uint32_t>(g_brightB)};
  // Texel coordinates of a screen point, texel centres at whole numbers.
  const double du = c / scale * (mirror ? -1.0 : 1.0), dv = -s / scale;
  constexpr double kOne = 65536.0;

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
    for (int x = xa; x <= xb; ++x, fu += stepU, fv += stepV) {
      int iu = static_cast<int>(fu >> 16), iv = static_cast<int>(fv >> 16);
      std::uint32_t wu = static_cast<std::uint32_t>(fu >> 8) & 0xFF, wv = static_cast<std::uint32_t>(fv >> 8) & 0xFF;
      if (iu < 0) { iu = 0; wu = 0; }
      if (iv < 0) { iv = 0; wv = 0; }
      const int iu1 = std::min(iu + 1, w - 1), iv1 = std::min(iv + 1, h - 1);
      iu = std::min(iu, w - 1);
      iv = std::min(iv, h - 1);
      const std::uint32_t t[4] = {pixels[iv * pitch + iu] | opaque, pixels[iv * pitch + iu1] | opaque,
                                  pixels[iv1 * pitch + iu] | opaque, pixels[iv1 * pitch + iu1] | opaque};
      const std::uint32_t weight[4] = {(256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv};
      // Premultiplied interpolation, so transparent neighbours do not darken the edges.
      std::uint32_t a = 0, rgb[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t wa = (weight[k] >> 8) * (t[k] >> 24);  // weights sum to 256: wa <= 65280
        a += wa;
        rgb[0] += ((t[k] >> 16) & 0xFF) * wa;
        rgb[1] += ((t[k] >> 8) & 0xFF) * wa;
        rgb[2] += (t[k] & 0xFF) * wa;
      }
      const std::uint32_t alpha = (a >> 8) * static_cast<std::uint32_t>(alphaMod) / 255;
      if (alpha == 0) continue;
      const std::uint32_t d = dst[x];
      std::uint32_t out = 0xFF000000u;
      for (int k = 0; k < 3; ++k) {
        // rgb[k] is colour x alpha x 256: back to a premultiplied colour, then tint and blend parameter.
        const std::uint32_t premultiplied =
            rgb[k] / (255u << 8) * tint[k] / 255 * static_cast<std::uint32_t>(alphaMod) / 255;
        const std::uint32_t dk = (d >> (16 - 8 * k)) & 0xFF;
        const std::uint32_t value =
            mode == BLEND_ADD ? std::min(255u, dk + premultiplied) : premultiplied + dk * (255 - alpha) / 255;
        out |= std::min(255u, value) << (16 - 8 * k);
      }
      dst[x] = out;
    }
  }
}

}  // namespace

int DrawRotaGraph(int x, int y, double scale, double angle, int handle, int transFlag, int turnFlag) {
  if (!g_drawing) return 0;
  Image* image = imageFor(handle);
  recordDraw("DrawRotaGraph", image ? image->name : "",
             joinArgs({std::to_string(x), std::to_string(y), number(scale), number(angle), std::to_string(transFlag),
                       std::to_string(turnFlag)}));
  if (!image || !(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(angle)) return -1;
  if (scale == 1.0 && angle == 0.0 && !turnFlag) {
    SDL_Texture* texture = prepare(*image, transFlag);
    if (!texture) return 0;
    SDL_Rect dst{x - image->width / 2, y - image->height / 2, image->width, image->height};
    return SDL_RenderCopy(g_soft, texture, nullptr, &dst) == 0 ? 0 : -1;
  }
  blitTransformed(*image, x, y, scale, angle, turnFlag != 0, transFlag != 0);
  return 0;
}

int DrawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int handle, int transFlag) {
  if (!g_drawing) return 0;
  Image* image = imageFor(handle);
  recordDraw("DrawModiGraph", image ? image->name : "",
             joinArgs({std::to_string(x1), std::to_string(y1), std::to_string(x2), std::to_string(y2),
                       std::to_string(x3), std::to_string(y3), std::to_string(x4), std::to_string(y4),
                       std::to_string(transFlag)}));
  if (!image) return -1;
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
  return SDL_RenderGeometry(g_soft, texture, corners, 4, indices, 6) == 0 ? 0 : -1;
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

// Draws a texture of the text module at (x, y) under the blend and brightness in force.
void drawTextTexture(SDL_Texture* texture, int x, int y, int w, int h) {
  if (!g_soft || !texture) return;
  SDL_BlendMode mode = g_blendMode == BLEND_ADD ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
  const Uint8 alpha = g_blendMode == BLEND_NONE ? 255 : static_cast<Uint8>(g_blendParam);
  if (alpha == 0) return;
  SDL_SetTextureBlendMode(texture, mode);
  SDL_SetTextureAlphaMod(texture, alpha);
  SDL_SetTextureColorMod(texture, static_cast<Uint8>(g_brightR), static_cast<Uint8>(g_brightG),
                         static_cast<Uint8>(g_brightB));
  SDL_Rect dst{x, y, w, h};
  SDL_RenderCopy(g_soft, texture, nullptr, &dst);
}

bool saveBackBufferPng(const char* path) {
  SDL_Surface* surface = backBufferSurface();
  if (!surface) return false;
  const std::size_t w = static_cast<std::size_t>(surface->w);
  std::vector<std::uint8_t> rgb(w * static_cast<std::size_t>(surface->h) * 3);
  for (int y = 0; y < surface->h; ++y) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                             y * surface->pitch);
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
