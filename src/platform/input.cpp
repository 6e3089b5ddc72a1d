// Keyboard and joypads. Keys are reported under the game's key codes (the classic PC
// keyboard scan codes: 200 up, 203 left, 205 right, 208 down, 44 Z, 45 X, 57 Space, ...);
// joypads as a 32-bit word: bit 0 down, 1 left, 2 right, 3 up, bit 3 + k button k.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

std::uint8_t g_scriptKeys[256];
std::uint32_t g_scriptPads[2];
bool g_scriptPadsConnected[2];

struct Pad {
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;  // for devices SDL has no controller mapping for
  SDL_JoystickID id = -1;
  // The device that served this joypad last, kept after it goes away so that it gets the same
  // joypad back when it returns: its model and, where the device reports one, its serial.
  SDL_JoystickGUID guid{};
  std::string serial;
  bool known = false;
  bool unplugged = false;  // went away since joypadUnplugged last asked
};
Pad g_pads[2];
bool g_ownJoystickSystem = false;  // headless tests that read joypads started it themselves

// Real devices are read unless an input script drives the joypads or the run is headless
// (where only tests that ask for joypads read them).
bool readsDevices() { return !platformConfig().scriptedInput && (!platformHeadless() || platformConfig().joypads); }

constexpr Sint16 kDeadZone = 12000;

struct KeyMap {
  SDL_Scancode scancode;
  int code;
};

// SDL scancode -> game key code.
constexpr KeyMap kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199},
    {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},
    {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219},
    {SDL_SCANCODE_RGUI, 220},
    {SDL_SCANCODE_APPLICATION, 221},
};

// Controller buttons in the order of the state word's button bits (button 1 = bit 4):
// the default key configuration then puts decide on A, cancel on B and pause on Start.
constexpr SDL_GameControllerButton kButtons[] = {
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
    SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,
    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3,
    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};

constexpr int kButtonCount = static_cast<int>(sizeof kButtons / sizeof kButtons[0]);

// The names printed on the buttons of kButtons, by controller family, in kButtons' order:
// west, south, east, north face buttons; shoulders; triggers; back, start; stick presses;
// guide; misc; four paddles; touchpad. `no` where a family has no such button.
using ButtonNames = const char* [kButtonCount];
constexpr const char* no = nullptr;
// clang-format off
constexpr ButtonNames kXbox360Names =  {"X", "A", "B", "Y", "LB", "RB", "LT", "RT", "Back",   "Start",   "LS", "RS", "Guide", no,        "P1", "P2", "P3", "P4", no};
constexpr ButtonNames kXboxOneNames =  {"X", "A", "B", "Y", "LB", "RB", "LT", "RT", "View",   "Menu",    "LS", "RS", "Xbox",  "Share",   "P1", "P2", "P3", "P4", no};
constexpr ButtonNames kPs3Names =      {"□", "×", "○", "△", "L1", "R1", "L2", "R2", "Select", "Start",   "L3", "R3", "PS",    no,        no,   no,   no,   no,   no};
constexpr ButtonNames kPs4Names =      {"□", "×", "○", "△", "L1", "R1", "L2", "R2", "Share",  "Options", "L3", "R3", "PS",    no,        no,   no,   no,   no,   "Pad"};
constexpr ButtonNames kPs5Names =      {"□", "×", "○", "△", "L1", "R1", "L2", "R2", "Create", "Options", "L3", "R3", "PS",    "Mic",     no,   no,   no,   no,   "Pad"};
// Nintendo controllers as SDL reports them by default, each button under its printed letter,
// and as SDL reports them when told to go by position (A at the bottom).
constexpr ButtonNames kNintendoNames = {"X", "A", "B", "Y", "L",  "R",  "ZL", "ZR", "-",      "+",       "LS", "RS", "Home",  "Capture", no,   no,   no,   no,   no};
constexpr ButtonNames kNintendoByPlaceNames =
                                       {"Y", "B", "A", "X", "L",  "R",  "ZL", "ZR", "-",      "+",       "LS", "RS", "Home",  "Capture", no,   no,   no,   no,   no};
// clang-format on

ControllerFamily g_pretend[2] = {ControllerFamily::None, ControllerFamily::None};

const ButtonNames* namesOf(ControllerFamily family) {
  switch (family) {
    case ControllerFamily::Xbox:
      return &kXbox360Names;
    case ControllerFamily::PlayStation:
      return &kPs4Names;
    case ControllerFamily::Nintendo:
      return &kNintendoNames;
    default:
      return nullptr;
  }
}

const ButtonNames* namesOf(SDL_GameController* controller) {
  switch (SDL_GameControllerGetType(controller)) {
    case SDL_CONTROLLER_TYPE_XBOXONE:
      return &kXboxOneNames;
    case SDL_CONTROLLER_TYPE_PS3:
      return &kPs3Names;
    case SDL_CONTROLLER_TYPE_PS4:
      return &kPs4Names;
    case SDL_CONTROLLER_TYPE_PS5:
      return &kPs5Names;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
#if SDL_VERSION_ATLEAST(2, 24, 0)
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR:
#endif
      return SDL_GetHintBoolean(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, SDL_TRUE) ? &kNintendoNames
                                                                                     : &kNintendoByPlaceNames;
    case SDL_CONTROLLER_TYPE_XBOX360:
    case SDL_CONTROLLER_TYPE_UNKNOWN:
    default:
      // Controllers SDL knows by a mapping only are laid out like the Xbox 360 pad.
      return &kXbox360Names;
  }
}

// Whether the controller has the button behind kButtons[k] (the triggers are axes).
bool hasButton(SDL_GameController* controller, int k) {
  if (kButtons[k] != SDL_CONTROLLER_BUTTON_INVALID) return SDL_GameControllerHasButton(controller, kButtons[k]);
  return SDL_GameControllerHasAxis(controller,
                                   k == 6 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
}

// Closes the device; the joypad keeps what it knows of it.
void closePad(Pad& pad) {
  if (pad.controller)
    SDL_GameControllerClose(pad.controller);
  else if (pad.joystick)
    SDL_JoystickClose(pad.joystick);
  pad.controller = nullptr;
  pad.joystick = nullptr;
  pad.id = -1;
}

bool isOpen(const Pad& pad) { return pad.joystick != nullptr; }

// A new device serves the free joypad it served before; any other, the first free joypad.
void openDevice(int deviceIndex) {
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  for (const Pad& pad : g_pads)
    if (pad.id == id && isOpen(pad)) return;
  if (isOpen(g_pads[0]) && isOpen(g_pads[1])) return;
  Pad opened;
  if (SDL_IsGameController(deviceIndex)) {
    opened.controller = SDL_GameControllerOpen(deviceIndex);
    if (opened.controller) opened.joystick = SDL_GameControllerGetJoystick(opened.controller);
  } else {
    opened.joystick = SDL_JoystickOpen(deviceIndex);
  }
  if (!opened.joystick) return;
  opened.id = SDL_JoystickInstanceID(opened.joystick);
  opened.guid = SDL_JoystickGetGUID(opened.joystick);
  const char* serial = SDL_JoystickGetSerial(opened.joystick);
  opened.serial = serial ? serial : "";
  opened.known = true;
  Pad* slot = nullptr;
  for (Pad& pad : g_pads)
    if (!isOpen(pad) && pad.known && std::memcmp(&pad.guid, &opened.guid, sizeof opened.guid) == 0 &&
        pad.serial == opened.serial) {
      slot = &pad;
      break;
    }
  for (Pad& pad : g_pads)
    if (!slot && !isOpen(pad)) slot = &pad;
  const bool unplugged = slot->unplugged;
  *slot = opened;
  slot->unplugged = unplugged;
}

std::uint32_t readPad(const Pad& pad) {
  std::uint32_t state = 0;
  if (pad.controller) {
    SDL_GameController* c = pad.controller;
    const Sint16 ax = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    const Sint16 ay = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || ay > kDeadZone) state |= 1u << 0;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || ax < -kDeadZone) state |= 1u << 1;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || ax > kDeadZone) state |= 1u << 2;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP) || ay < -kDeadZone) state |= 1u << 3;
    for (int k = 0; k < kButtonCount; ++k) {
      bool down = false;
      if (kButtons[k] != SDL_CONTROLLER_BUTTON_INVALID)
        down = SDL_GameControllerGetButton(c, kButtons[k]) != 0;
      else if (k == 6)
        down = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kDeadZone;
      else if (k == 7)
        down = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kDeadZone;
      if (down) state |= 1u << (4 + k);
    }
  } else if (pad.joystick) {
    SDL_Joystick* j = pad.joystick;
    const Sint16 ax = SDL_JoystickNumAxes(j) > 0 ? SDL_JoystickGetAxis(j, 0) : 0;
    const Sint16 ay = SDL_JoystickNumAxes(j) > 1 ? SDL_JoystickGetAxis(j, 1) : 0;
    const Uint8 hat = SDL_JoystickNumHats(j) > 0 ? SDL_JoystickGetHat(j, 0) : 0;
    if ((hat & SDL_HAT_DOWN) || ay > kDeadZone) state |= 1u << 0;
    if ((hat & SDL_HAT_LEFT) || ax < -kDeadZone) state |= 1u << 1;
    if ((hat & SDL_HAT_RIGHT) || ax > kDeadZone) state |= 1u << 2;
    if ((hat & SDL_HAT_UP) || ay < -kDeadZone) state |= 1u << 3;
    const int buttons = SDL_JoystickNumButtons(j);
    for (int k = 0; k < buttons && k < 24; ++k)
      if (SDL_JoystickGetButton(j, k)) state |= 1u << (4 + k);
  }
  return state & 0x0FFFFFFFu;  // bits 28..31 are always 0
}

}  // namespace

void inputInit() {
  std::memset(g_scriptKeys, 0, sizeof g_scriptKeys);
  g_scriptPads[0] = g_scriptPads[1] = 0;
  for (Pad& pad : g_pads) pad = Pad{};
  if (platformHeadless()) {
    if (!platformConfig().joypads) return;
    g_ownJoystickSystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!g_ownJoystickSystem) platformLog("no joypads: %s", SDL_GetError());
  }
  for (int i = 0; i < SDL_NumJoysticks(); ++i) openDevice(i);
}

void inputShutdown() {
  for (Pad& pad : g_pads) {
    closePad(pad);
    pad = Pad{};
  }
  if (g_ownJoystickSystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  g_ownJoystickSystem = false;
}

void inputHandleEvent(const SDL_Event& event) {
  if (event.type == SDL_JOYDEVICEADDED) {
    openDevice(event.jdevice.which);
  } else if (event.type == SDL_JOYDEVICEREMOVED) {
    for (Pad& pad : g_pads)
      if (isOpen(pad) && pad.id == event.jdevice.which) {
        closePad(pad);
        pad.unplugged = true;
      }
  }
}

int joypadUnplugged(int inputType) {
  if (inputType != INPUT_PAD1 && inputType != INPUT_PAD2) return 0;
  Pad& pad = g_pads[inputType - 1];
  const bool unplugged = pad.unplugged;
  pad.unplugged = false;
  return unplugged && readsDevices() ? 1 : 0;
}

void setScriptedJoypads(bool pad1, bool pad2) {
  g_scriptPadsConnected[0] = pad1;
  g_scriptPadsConnected[1] = pad2;
}

bool joypadConnected(int inputType) {
  if (inputType != INPUT_PAD1 && inputType != INPUT_PAD2) return false;
  const int index = inputType - 1;
  if (!readsDevices()) return g_scriptPadsConnected[index];
  return isOpen(g_pads[index]);
}

void setScriptedInput(const std::uint8_t keys[256], std::uint32_t pad1, std::uint32_t pad2) {
  std::memcpy(g_scriptKeys, keys, sizeof g_scriptKeys);
  g_scriptPads[0] = pad1;
  g_scriptPads[1] = pad2;
}

int GetHitKeyStateAll(char keyState[256]) {
  if (!keyState) return -1;
  if (platformConfig().scriptedInput || platformHeadless()) {
    for (int i = 0; i < 256; ++i) keyState[i] = g_scriptKeys[i] ? 1 : 0;
    return 0;
  }
  std::memset(keyState, 0, 256);
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (!state) return -1;
  for (const KeyMap& key : kKeys)
    if (key.scancode < count && state[key.scancode]) keyState[key.code] = 1;
  return 0;
}

void pretendJoypadFamily(int inputType, ControllerFamily family) {
  if (inputType == INPUT_PAD1 || inputType == INPUT_PAD2) g_pretend[inputType - 1] = family;
}

const char* joypadButtonName(int inputType, int bit) {
  if (inputType != INPUT_PAD1 && inputType != INPUT_PAD2) return nullptr;
  const int index = inputType - 1;
  const int k = bit - 4;
  if (k < 0 || k >= kButtonCount) return nullptr;
  if (const ButtonNames* names = namesOf(g_pretend[index])) return (*names)[k];
  if (!readsDevices()) return nullptr;
  SDL_GameController* controller = g_pads[index].controller;
  if (!controller || !hasButton(controller, k)) return nullptr;
  return (*namesOf(controller))[k];
}

int GetJoypadInputState(int inputType) {
  if (inputType != INPUT_PAD1 && inputType != INPUT_PAD2) return 0;
  const int index = inputType - 1;
  if (!readsDevices()) return static_cast<int>(g_scriptPads[index]);
  return static_cast<int>(readPad(g_pads[index]));
}
