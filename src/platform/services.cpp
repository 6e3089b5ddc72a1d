// Configuration, the log, the message box and the per-pass recording.
#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {
PlatformConfig g_config;
int g_pass = 0;
int g_drawCount = 0;
std::vector<SoundOp> g_soundOps;
std::FILE* g_drawLog = nullptr;
}  // namespace

void platformConfigure(const PlatformConfig& config) {
  g_config = config;
  resetVirtualClock(config.clockStart);
}

const PlatformConfig& platformConfig() { return g_config; }
bool platformHeadless() { return g_config.headless; }

void platformLog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::fprintf(stderr, "kubelo: %s\n", buffer);
}

void showMessageBox(const char* text) {
  std::fprintf(stderr, "kubelo: %s\n", text);
  if (g_config.headless) return;
  // Owned by the main window when there is one; without a display this fails quietly
  // and the message above on standard error is all the player gets.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "", text, platformWindow());
}

void* GetMainWindowHandle() { return platformWindow(); }

#ifndef __EMSCRIPTEN__
// A desktop run always ends through its shut-down (signals included), so nothing is asked of
// the handler; the browser's versions are in web.cpp.
void setSuspendHandler(void (*)()) {}
bool networkAvailable() { return true; }
bool networkMissing() { return false; }
std::string pageServerAddress() { return {}; }
void showRoomLink(const std::string&) {}
void titleReached() {}
// A desktop window has no touch controls (a touch screen there acts as the mouse).
std::uint32_t touchButtons() { return 0; }
bool touchControlsShown() { return false; }
void setTouchVibration(bool) {}
// Every file of a desktop run is there from the start.
bool lateFileExpected(const char*) { return false; }
bool lateFilesHere() { return false; }
std::string lateFilePath(const std::string& path) { return path; }
#endif

void beginPassRecording(int pass) {
  g_pass = pass;
  g_drawCount = 0;
  g_soundOps.clear();
}

const std::vector<SoundOp>& passSoundOps() { return g_soundOps; }
int passDrawCount() { return g_drawCount; }
void setDrawLog(std::FILE* file) { g_drawLog = file; }

bool drawLogOpen() { return g_drawLog != nullptr; }
void countDraw() { ++g_drawCount; }

void recordDraw(const char* operation, const char* subject, const std::string& arguments) {
  ++g_drawCount;
  if (!g_drawLog) return;
  std::fprintf(g_drawLog, "%d\t%s\t%s\t%s\t%s\n", g_pass, operation, subject, arguments.c_str(),
               currentBlendText().c_str());
}

void recordSound(const char* op, const std::string& file, int value) { g_soundOps.push_back(SoundOp{op, file, value}); }
