#pragma once
// The platform layer: window, drawing, text, sound, input, clock and chance, message box.
// Game code calls these operations and never sees an SDL type. Handles are ints; -1 reports
// a failed load and 0 is "never loaded"; both draw or play nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/vfs.h"

// ---- constants -------------------------------------------------------------------------

constexpr int SCREEN_BACK = -2;  // SetDrawScreen: draw to the back buffer

constexpr int BLEND_NONE = 0;  // SetDrawBlendMode modes
constexpr int BLEND_ALPHA = 1;
constexpr int BLEND_ADD = 2;

constexpr int PLAYTYPE_NORMAL = 0;  // PlaySoundMem: wait until the sound ends (not used by the game)
constexpr int PLAYTYPE_BACK = 1;    // once, in the background
constexpr int PLAYTYPE_LOOP = 3;    // looping from the loop position

constexpr int SOUNDDATA_MEMORY = 0;  // SetCreateSoundDataType: decode into memory at load
constexpr int SOUNDDATA_STREAM = 3;  // stream from the file while playing

constexpr int FONTTYPE_NORMAL = 0;
constexpr int FONTTYPE_EDGE = 1;
constexpr int FONTTYPE_ANTIALIASING = 2;
constexpr int FONTTYPE_ANTIALIASING_EDGE = 3;

constexpr int INPUT_PAD1 = 1;  // GetJoypadInputState
constexpr int INPUT_PAD2 = 2;

constexpr int SCREEN_WIDTH = 800;
constexpr int SCREEN_HEIGHT = 600;

// ---- window and frame --------------------------------------------------------------------

int ChangeWindowMode(int windowed);
int SetGraphMode(int width, int height, int colourBits, int refreshRate);
int SetMainWindowText(const char* title);  // UTF-8
int SetAlwaysRunFlag(int flag);
int SetWindowIconID(int id);
int GameLib_Init();  // 0 on success, -1 on failure
int SetDrawScreen(int screen);
int ProcessMessage();  // non-zero once the window is closing
int ClearDrawScreen();
int ScreenFlip();
void* GetMainWindowHandle();
int GameLib_End();

// ---- images ------------------------------------------------------------------------------

int LoadGraph(const char* path, int notUse3DFlag = 0);
// Starts decoding these picture files on worker threads; a later LoadGraph of the same path
// takes the decoded picture (waiting for it if need be) and gives the handle it always gives.
void preloadGraphs(const std::vector<std::string>& paths);
// Wall time in milliseconds from preloadGraphs until its last picture was decoded (or until
// now while some are still being decoded); 0 when nothing was preloaded.
double preloadGraphsMs();
int DrawGraph(int x, int y, int handle, int transFlag);
int DrawRotaGraph(int x, int y, double scale, double angle, int handle, int transFlag, int turnFlag = 0);
int DrawModiGraph(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int handle, int transFlag);
int SetDrawBlendMode(int mode, int param);
int SetDrawBright(int red, int green, int blue);
std::uint32_t GetColor(int red, int green, int blue);
int InitGraph(int logOutFlag = 0);

// ---- text (UTF-8) ------------------------------------------------------------------------

int registerPrivateFont(const char* path);  // the font file is usable by this run only
int removePrivateFont(const char* path);
int CreateFontToHandle(const char* face, int size, int thickness, int fontType, int charSet = -1, int edgeSize = -1,
                       int italic = 0, int handle = -1);
int ChangeFont(const char* face, int charSet = -1);
int ChangeFontType(int fontType);
int SetFontThickness(int thickness);
int SetFontSize(int size);
int DrawString(int x, int y, const char* text, std::uint32_t colour, std::uint32_t edgeColour = 0);
int DrawFormatString(int x, int y, std::uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
int DrawStringToHandle(int x, int y, const char* text, std::uint32_t colour, int fontHandle,
                       std::uint32_t edgeColour = 0, int verticalFlag = 0);
int DrawFormatStringToHandle(int x, int y, std::uint32_t colour, int fontHandle, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// The size in pixels a text takes when drawn with a font handle (0: the default font), edge
// included; false when the font cannot be opened.
bool GetDrawStringSizeToHandle(const char* text, int fontHandle, int& width, int& height);
int InitFontToHandle();
int InitKeyInput();

// ---- sound -------------------------------------------------------------------------------

int SetCreateSoundDataType(int type);
int LoadSoundMem(const char* path, int bufferNum = 3, int unionHandle = -1);
int SetLoopPosSoundMem(int loopMs, int handle);
int PlaySoundMem(int handle, int playType, int topPositionFlag = 1);
int StopSoundMem(int handle);
int CheckSoundMem(int handle);                     // 1 while playing, 0 when not, -1 for a bad handle
int ChangeVolumeSoundMem(int volume, int handle);  // 0..255, logarithmic; clamped
int InitSoundMem(int logOutFlag = 0);

// ---- input -------------------------------------------------------------------------------

int GetHitKeyStateAll(char keyState[256]);  // 1 for each key that is down
int GetJoypadInputState(int inputType);     // bit 0 down, 1 left, 2 right, 3 up, 4.. buttons
bool joypadConnected(int inputType);        // a device serves joypad 1 or 2
// The name printed on the button behind a bit of a joypad's state word ("A", "LB", "Start",
// "○", ...) when the device on that joypad is a game controller of a known family; nullptr
// for a direction bit, a bit with no such button, a plain joystick, no device, or while an
// input script drives the joypads.
const char* joypadButtonName(int inputType, int bit);
// 1 once after the device serving joypad `inputType` went away (pulled out, or its battery
// died); the next call gives 0 until that happens again. A device plugged in again serves the
// joypad it served before, when that joypad is free.
int joypadUnplugged(int inputType);

// The touch controls a browser page shows on a touch screen: player 1's buttons held on them,
// as bits in the order of a player's buttons (TOUCH_LEFT ... TOUCH_PAUSE). Read once per pass;
// a control touched and let go again before the read still counts as held for that one read.
// Always 0 where there are no touch controls.
constexpr std::uint32_t TOUCH_LEFT = 1u << 0;
constexpr std::uint32_t TOUCH_RIGHT = 1u << 1;
constexpr std::uint32_t TOUCH_DOWN = 1u << 2;
constexpr std::uint32_t TOUCH_UP = 1u << 3;
constexpr std::uint32_t TOUCH_DECIDE = 1u << 4;
constexpr std::uint32_t TOUCH_CANCEL = 1u << 5;
constexpr std::uint32_t TOUCH_PAUSE = 1u << 6;
std::uint32_t touchButtons();
// Whether touch controls are shown (a browser page on a touch screen).
bool touchControlsShown();
// Whether pressing a touch control gives a short vibration where the device has one.
void setTouchVibration(bool on);

// Key codes the game uses.
constexpr int KEY_ESCAPE = 1;
constexpr int KEY_RETURN = 28;
constexpr int KEY_Z = 44;
constexpr int KEY_X = 45;
constexpr int KEY_SPACE = 57;
constexpr int KEY_UP = 200;
constexpr int KEY_LEFT = 203;
constexpr int KEY_RIGHT = 205;
constexpr int KEY_DOWN = 208;

// ---- time and chance ---------------------------------------------------------------------

int GetNowCount();  // milliseconds, masked to 31 bits
int SRand(int seed);
int GetRand(int max);  // 0..max inclusive

// ---- services ----------------------------------------------------------------------------

void showMessageBox(const char* text);  // modal OK box; standard error without a display
void sleepMilliseconds(int ms);
void platformLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether this system can play online directly (UDP to other machines: hosting, joining, quick
// matches). A browser page cannot: it plays and watches through a match server's WebSocket
// only, and its menu says so instead of offering a match that cannot start.
bool networkAvailable();
// The match server's address ("HOST:PORT") the player is offered first: a page's own server
// (a match server serves the page), "" on the desktop.
std::string pageServerAddress();
// The link of the room being played or watched ("" when none): a page shows it beside the
// picture with a button that copies it.
void showRoomLink(const std::string& link);
// Whether the system knows that it has no network connection at all (a browser that reports
// itself offline): online play then says so rather than trying.
bool networkMissing();
// The title screen is up for the first time: a browser page fetches what it held back until now
// (the music of the play modes).
void titleReached();
// `handler` is called where the run may end without its shut-down, to write what the shut-down
// would: a browser page can be closed at any moment, so its platform calls it every few seconds
// and when the page is hidden or closed. nullptr removes it.
void setSuspendHandler(void (*handler)());
