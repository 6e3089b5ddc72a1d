#pragma once
// State shared by the platform's own modules. Not for game code.

#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/harness.h"

const PlatformConfig& platformConfig();
void resetVirtualClock(int start);

// The window (null when headless or before GameLib_Init).
SDL_Window* platformWindow();
bool platformWindowActive();

bool drawingEnabled();

// Recording for the draw log, the trace and the draw count.
void recordDraw(const char* operation, const std::string& subject, const std::string& arguments);
void recordSound(const char* op, const std::string& file, int value);
// Current blend and brightness, as the draw log prints them.
std::string currentBlendText();

// Graphics, sound and text modules' own start-up and shut-down.
bool graphicsInit();
void graphicsShutdown();
void graphicsPresent();
bool audioInit();
// Starts together every sound started since the last presented frame.
void commitSoundFrame();
void audioShutdown();
bool textInit();
void textShutdown();
SDL_Renderer* backBufferRenderer();
void drawTextTexture(SDL_Texture* texture, int x, int y, int w, int h);
SDL_Surface* backBufferSurface();
void inputInit();
void inputHandleEvent(const SDL_Event& event);
void inputShutdown();
// SIGTERM, SIGINT and SIGHUP end the run as a closed window does (installed by GameLib_Init).
void watchCloseSignals();
bool closeSignalReceived();
