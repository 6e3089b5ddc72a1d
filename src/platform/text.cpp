// Text drawing (placeholder until the font renderer lands): records the draws only.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"

bool textInit() { return true; }
void textShutdown() {}
int registerPrivateFont(const char*) { return 0; }
int removePrivateFont(const char*) { return 0; }
int CreateFontToHandle(const char*, int, int, int, int, int, int, int) { return 1; }
int ChangeFont(const char*, int) { return 0; }
int ChangeFontType(int) { return 0; }
int SetFontThickness(int) { return 0; }
int SetFontSize(int) { return 0; }
int DrawString(int x, int y, const char* text, std::uint32_t colour, std::uint32_t edge) {
  char args[96];
  std::snprintf(args, sizeof args, "%d\t%d\t%u\t%u", x, y, colour, edge);
  recordDraw("DrawString", text ? text : "", args);
  return 0;
}
int DrawFormatString(int x, int y, std::uint32_t colour, const char* format, ...) {
  char buffer[1024];
  va_list a;
  va_start(a, format);
  std::vsnprintf(buffer, sizeof buffer, format, a);
  va_end(a);
  return DrawString(x, y, buffer, colour, 0);
}
int DrawStringToHandle(int x, int y, const char* text, std::uint32_t colour, int, std::uint32_t edge, int) {
  return DrawString(x, y, text, colour, edge);
}
int DrawFormatStringToHandle(int x, int y, std::uint32_t colour, int font, const char* format, ...) {
  char buffer[1024];
  va_list a;
  va_start(a, format);
  std::vsnprintf(buffer, sizeof buffer, format, a);
  va_end(a);
  return DrawStringToHandle(x, y, buffer, colour, font, 0, 0);
}
int InitFontToHandle() { return 0; }
int InitKeyInput() { return 0; }
