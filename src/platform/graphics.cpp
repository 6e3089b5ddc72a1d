// Images and 2D drawing. Everything is drawn by SDL's software renderer into one
// 800 x 600 back buffer, so a headless run and a windowed run produce the same pixels;
// the window only shows a scaled copy of that buffer.
#include <SDL.h>
#include <png.h>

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

int ClearDrawScreen() {
  if (!g_soft) return -1;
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
  Image* image = imageFor(handle);
  recordDraw("DrawGraph", image ? image->name : "", joinArgs({std::to_string(x), std::to_string(y),
                                                                std::to_string(transFlag)}));
  if (!image) return -1;
  SDL_Texture* texture = prepare(*image, transFlag);
  if (!texture) return 0;
  SDL_Rect dst{x, y, image->width, image->height};
  return SDL_RenderCopy(g_soft, texture, nullptr, &dst) == 0 ? 0 : -1;
}

int DrawRotaGraph(int x, int y, double scale, double angle, int handle, int transFlag, int turnFlag) {
  Image* image = imageFor(handle);
  recordDraw("DrawRotaGraph", image ? image->name : "",
             joinArgs({std::to_string(x), std::to_string(y), number(scale), number(angle), std::to_string(transFlag),
                       std::to_string(turnFlag)}));
  if (!image || !(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(angle)) return -1;
  SDL_Texture* texture = prepare(*image, transFlag);
  if (!texture) return 0;
  const double w = image->width * scale;
  const double h = image->height * scale;
  SDL_FRect dst{static_cast<float>(x - w / 2.0), static_cast<float>(y - h / 2.0), static_cast<float>(w),
                static_cast<float>(h)};
  const SDL_RendererFlip flip = turnFlag ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
  const double degrees = std::fmod(angle * 180.0 / M_PI, 360.0);
  if (degrees == 0.0 && flip == SDL_FLIP_NONE) return SDL_RenderCopyF(g_soft, texture, nullptr, &dst) == 0 ? 0 : -1;
  return SDL_RenderCopyExF(g_soft, texture, nullptr, &dst, degrees, nullptr, flip) == 0 ? 0 : -1;
}

int DrawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int handle, int transFlag) {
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
