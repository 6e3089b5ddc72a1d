// The options screen inside the main menu: music and effect volumes, the two key configuration
// screens, whether player 1 also plays on joypad 1, the name other players see online (typed on
// the keyboard) and, with touch controls, whether a touch vibrates. Changes are live and kept in
// the settings, which reach the save file and the settings file at exit.
#include <algorithm>
#include <string>

#include "input/input.h"
#include "input/typing.h"
#include "menus/menus.h"
#include "net/protocol.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/settings.h"
#include "services/texts.h"
#include "services/user_settings.h"

std::int32_t OptionsEntry = OptBgmVolume;
std::int32_t optionsCursorX = 220, optionsCursorY = 200;
VolumeBar musicBar{400, 207, {}};
VolumeBar effectBar{400, 257, {}};

namespace {

struct OptionLine {
  Text text;
  int y;              // of the text and of the cursor
  std::int32_t up;    // entry selected by up
  std::int32_t down;  // entry selected by down
};

// Indexed by entry number; up and down walk the screen from top to bottom and wrap. The
// language and the keyboard keys stand above the music volume.
constexpr int kLineCount = 10;
constexpr OptionLine kLines[kLineCount] = {
    {Text::OptionsMusic, 200, OptKeyboard, OptSeVolume},
    {Text::OptionsEffects, 250, OptBgmVolume, OptKeyConfig1P},
    {Text::OptionsKeys1P, 300, OptSeVolume, OptKeyConfig2P},
    {Text::OptionsKeys2P, 350, OptKeyConfig1P, OptPadToggle},
    {Text::MenuBack, 450, OptPadToggle, OptName},
    {Text::OptionsPad1, 400, OptKeyConfig2P, OptBack},
    {Text::OptionsLanguage, 100, OptName, OptKeyboard},
    {Text::OptionsKeyboard, 150, OptLanguage, OptBgmVolume},
    {Text::OptionsVibration, 450, OptPadToggle, OptBack},
    {Text::OptionsName, 50, OptBack, OptLanguage},
};

// Touch controls add the vibration line between the joypad switch and "もどる", which moves
// down by one line; without them the screen is as it always was.
OptionLine lineOf(std::int32_t entry) {
  OptionLine line = kLines[entry];
  if (!touchControlsShown()) return line;
  if (entry == OptPadToggle) line.down = OptVibration;
  if (entry == OptBack) {
    line.y = 500;
    line.up = OptVibration;
  }
  return line;
}
constexpr int kLanguageValueX = 560;
constexpr std::size_t kMaxNameBytes = 64;

// The name as it is typed; Enter keeps it when a name may be so (else the line says why).
bool g_typingName = false;
std::string g_name;
bool g_nameRefused = false;
char g_keysBefore[256];
constexpr int kTextX = 250;
constexpr int kValueX = 500;  // the joypad switch's value
constexpr int kBarHeight = 16;

// The other language, at once and for later runs too.
void switchLanguage() {
  gameLanguage = gameLanguage == Language::English ? Language::Japanese : Language::English;
  userSettings.language = gameLanguage;
  useLanguagePictures();
}

// A held direction steps the volume every 8 frames: by 1 for the first second, then by 10.
void stepVolume(std::int32_t& volume) {
  const PlayerButtons& p = playerButtons[0];
  const bool right = fires(p.right, p.left, 8);
  const bool left = fires(p.left, p.right, 8);
  if (right && volume < 100) {
    playEffect(1);
    volume += 1;
  }
  if (right && p.right > 60 && volume < 100) volume += 9;
  if (left && volume > 0) {
    playEffect(1);
    volume -= 1;
  }
  if (left && p.left > 60 && volume > 0) volume -= 9;
  volume = std::clamp(volume, 0, 100);
}

void decide(std::int32_t entry) {
  switch (entry) {
    case OptKeyConfig1P:
      playEffect(2);
      keyConfigBegin(0);
      MainMenuState = MenuKeyConfig1P;
      break;
    case OptKeyConfig2P:
      playEffect(2);
      keyConfigBegin(1);
      MainMenuState = MenuKeyConfig2P;
      break;
    case OptPadToggle:
      playEffect(2);
      settings.p1UsesJoypad = (settings.p1UsesJoypad + 1) % 2;
      break;
    case OptBack:
      playEffect(2);
      MainMenuState = MenuInit;
      break;
    case OptLanguage:
      playEffect(2);
      switchLanguage();
      break;
    case OptKeyboard:
      playEffect(2);
      keyboardConfigBegin();
      MainMenuState = MenuKeyboardConfig;
      break;
    case OptVibration:
      playEffect(2);
      userSettings.touchVibration = !userSettings.touchVibration;
      break;
    case OptName:
      playEffect(2);
      g_typingName = true;
      g_nameRefused = false;
      g_name = userSettings.name;
      GetHitKeyStateAll(g_keysBefore);
      break;
    default:
      break;
  }
}

// One pixel per percent. A volume from the save file can lie outside 0..100 until its line is
// visited; its bar is then held to the panel's 0..100 pixels so it never turns over or runs
// off the panel (the number beside it still shows the stored value).
void placeBar(VolumeBar& bar, std::int32_t volume) {
  const int width = std::clamp(volume, 0, 100);
  const int corners[4][2] = {
      {bar.x, bar.y}, {bar.x + width, bar.y}, {bar.x + width, bar.y + kBarHeight}, {bar.x, bar.y + kBarHeight}};
  std::copy(&corners[0][0], &corners[0][0] + 8, &bar.corners[0][0]);
}

void drawBar(const VolumeBar& bar) {
  const auto& c = bar.corners;
  DrawModiGraph(c[0][0], c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1], assets.optionBar, 1);
}

void drawText(std::int32_t entry) {
  DrawString(kTextX, lineOf(entry).y, text(kLines[entry].text), assets.textColour, 0);
}

// Typing the name: letters (capitals with Shift), digits, spaces and punctuation; Backspace,
// Enter to keep it, Escape to leave it as it was.
void nameTypingStep() {
  char keys[256];
  GetHitKeyStateAll(keys);
  const bool shift = keys[42] || keys[54];
  for (int key = 0; key < 256 && g_typingName; ++key) {
    if (!keys[key] || g_keysBefore[key]) continue;
    if (key == KEY_ESCAPE) {
      playEffect(3);
      g_typingName = false;
    } else if (key == KEY_RETURN || key == 156) {
      if (g_name.empty() || net::validName(g_name)) {
        playEffect(2);
        userSettings.name = g_name;
        g_typingName = false;
      } else {
        playEffect(3);
        g_nameRefused = true;
      }
    } else if (key == 14) {
      if (!g_name.empty()) g_name.pop_back();
      g_nameRefused = false;
    } else if (char c = key == KEY_SPACE ? ' ' : typedCharacter(key, shift); c != 0 && g_name.size() < kMaxNameBytes) {
      if (shift && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      g_name.push_back(c);
      g_nameRefused = false;
      playEffect(1);
    }
  }
  std::copy(keys, keys + 256, g_keysBefore);
}

}  // namespace

bool optionsTypingName() { return g_typingName; }

void optionsBegin() {
  OptionsEntry = OptBgmVolume;
  optionsCursorX = 220;
  optionsCursorY = 200;
  musicBar.x = 400;
  musicBar.y = 207;
  effectBar.x = 400;
  effectBar.y = 257;
}

// Every check acts on the entry selected at the start of the frame.
void optionsStep() {
  if (g_typingName) {
    nameTypingStep();
    return;
  }
  const PlayerButtons& p = playerButtons[0];
  const std::int32_t entry = OptionsEntry;
  if (entry >= 0 && entry < kLineCount && (entry != OptVibration || touchControlsShown())) {
    const OptionLine line = lineOf(entry);
    if (fires(p.up, p.down, 24)) {
      playEffect(1);
      OptionsEntry = line.up;
    }
    if (fires(p.down, p.up, 24)) {
      playEffect(1);
      OptionsEntry = line.down;
    }
    if (entry == OptBgmVolume)
      stepVolume(settings.bgmVolume);
    else if (entry == OptSeVolume)
      stepVolume(settings.seVolume);
    else if (p.decide == 1 || (entry == OptLanguage && (fires(p.left, p.right, 24) || fires(p.right, p.left, 24))))
      decide(entry);
    optionsCursorY = line.y;
  } else {
    reportBadState();
  }
  if (p.cancel == 1) {
    playEffect(3);
    MainMenuState = MenuInit;
  }
  applyVolumes();
  placeBar(musicBar, settings.bgmVolume);
  placeBar(effectBar, settings.seVolume);
}

void optionsDraw() {
  const std::uint32_t colour = assets.textColour;
  DrawGraph(0, 0, assets.titleBack, 0);
  DrawGraph(0, 0, assets.optionPanel, 1);
  drawText(OptBgmVolume);
  drawBar(musicBar);
  DrawFormatString(musicBar.x, kLines[OptBgmVolume].y, colour, "%d%%", settings.bgmVolume);
  drawText(OptSeVolume);
  drawBar(effectBar);
  DrawFormatString(effectBar.x, kLines[OptSeVolume].y, colour, "%d%%", settings.seVolume);
  drawText(OptKeyConfig1P);
  drawText(OptKeyConfig2P);
  drawText(OptPadToggle);
  DrawString(kValueX, kLines[OptPadToggle].y,
             text(settings.p1UsesJoypad == 0 ? Text::OptionsPadOff : Text::OptionsPadOn), colour, 0);
  if (touchControlsShown()) {
    drawText(OptVibration);
    DrawString(kValueX, kLines[OptVibration].y,
               text(userSettings.touchVibration ? Text::OptionsPadOn : Text::OptionsPadOff), colour, 0);
  }
  drawText(OptBack);
  drawText(OptLanguage);
  DrawString(kLanguageValueX, kLines[OptLanguage].y, text(Text::OptionsLanguageName), colour, 0);
  drawText(OptKeyboard);
  drawText(OptName);
  if (g_typingName) {
    const std::string shown = g_name + ((GetNowCount() / 500) % 2 == 0 ? "_" : " ");
    DrawString(kValueX, kLines[OptName].y, shown.c_str(), assets.accentColour, 0);
    DrawStringToHandle(kTextX - 100, 515, text(g_nameRefused ? Text::OptionsNameRefused : Text::OptionsNameKeys),
                       g_nameRefused ? assets.accentColour : colour, assets.fontSmall, 0);
  } else {
    const std::string shown = userSettings.name.empty() ? text(Text::OptionsNameUnset) : userSettings.name;
    DrawString(kValueX, kLines[OptName].y, shown.c_str(), colour, 0);
  }
  DrawString(optionsCursorX, optionsCursorY, text(Text::MenuCursor), colour, 0);
}
