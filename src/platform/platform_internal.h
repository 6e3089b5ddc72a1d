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
// Files that a browser page fetches after the start (the music of the play modes and the
// pictures only they show), each from an archive of its own beside the first one
// (lateFilePath). Until one has come, a picture loaded from it is a stand-in that draws
// nothing and a streamed sound a silent stand-in that plays, stops and loops as the game asks;
// once the files are there (lateFilesHere), loadLateSounds gives each sound stand-in its file
// and lets a playing one sound from where it has got to, and loadLatePictures decodes the
// pictures, within `budgetMs` per call (true while some are left). A desktop run has none.
bool lateFileExpected(const char* path);
bool lateFilesHere();
std::string lateFilePath(const std::string& path);
void loadLateSounds();
bool loadLatePictures(double budgetMs);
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
