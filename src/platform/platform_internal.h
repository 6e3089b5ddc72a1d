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

// Recording for the draw log, the trace and the draw count.
void recordDraw(const char* operation, const char* subject, const std::string& arguments);
bool drawLogOpen();
void countDraw();
// Counts a drawing operation; the draw log's line (and `arguments()`, which formats the
// operation's own arguments) only when the log is open.
template <typename Arguments>
void noteDraw(const char* operation, const char* subject, Arguments&& arguments) {
  if (drawLogOpen())
    recordDraw(operation, subject, arguments());
  else
    countDraw();
}
void recordSound(const char* op, const std::string& file, int value);
// Current blend and brightness, as the draw log prints them.
std::string currentBlendText();

// Graphics, sound and text modules' own start-up and shut-down.
bool graphicsInit();
void graphicsShutdown();
bool audioInit();
// Starts together every sound started since the last presented frame.
void commitSoundFrame();
void audioShutdown();
// Music that a browser page fetches after the start (lateSoundsExpected): a streamed piece
// whose file is not there yet is a silent stand-in that plays, stops and loops as the game
// asks; loadLateSounds, once the files have come, gives each stand-in its file (from
// lateSoundPath) and lets a playing one sound from where it has got to.
bool lateSoundsExpected();
std::string lateSoundPath(const std::string& path);
void loadLateSounds();
bool textInit();
void textShutdown();
void drawTextPixels(const SDL_Surface* text, int x, int y);
SDL_Surface* backBufferSurface();
void inputInit();
void inputHandleEvent(const SDL_Event& event);
void inputShutdown();
// SIGTERM, SIGINT and SIGHUP end the run as a closed window does (installed by GameLib_Init).
void watchCloseSignals();
bool closeSignalReceived();
