// The joypad key configuration screens inside the main menu: the seven buttons of one player
// are asked for in turn, each answered by the next joypad button that goes down, then stored
// or dropped. Both players' screens are confirmed by player 1.
#include <array>

#include "input/input.h"
#include "menus/menus.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/scene_state.h"
#include "services/settings.h"
#include "services/texts.h"

std::int32_t KeyConfigState = CaptureUp;
KeyConfig editConfig{};
std::int32_t keyConfigCursorX = 50, keyConfigCursorY = 80;

namespace {

struct CaptureRow {
  std::int32_t state;
  std::int32_t KeyConfig::*entry;
  std::int32_t next;
  int y;  // of the row and of the cursor
  Text label;
};

// In the order the buttons are asked for, which is also the order of the swap rule.
constexpr CaptureRow kRows[7] = {
    {CaptureUp, &KeyConfig::up, CaptureRight, 80, Text::KeyUp},
    {CaptureRight, &KeyConfig::right, CaptureDown, 110, Text::KeyRight},
    {CaptureDown, &KeyConfig::down, CaptureLeft, 140, Text::KeyDown},
    {CaptureLeft, &KeyConfig::left, CaptureDecide, 170, Text::KeyLeft},
    {CaptureDecide, &KeyConfig::decide, CaptureCancel, 200, Text::KeyDecide},
    {CaptureCancel, &KeyConfig::cancel, CapturePause, 230, Text::KeyCancel},
    {CapturePause, &KeyConfig::pause, ConfirmStore, 260, Text::KeyPause},
};
constexpr int kCursorX = 50;
constexpr int kLabelX = 60;
constexpr int kNameX = 410;
constexpr int kChoiceY = 320;
constexpr int kStoreX = 410, kDropX = 610;              // the choices' texts
constexpr int kStoreCursorX = 400, kDropCursorX = 600;  // their cursor positions
constexpr Text kHeadings[2] = {Text::KeyHeading1P, Text::KeyHeading2P};
// Where a game controller's own name for a button is shown, right of the longest text above.
constexpr int kControllerNameX = 676;

struct ButtonText {
  char text[24];
};

// "Joypad<n> " followed by down, left, right, up for bits 0..3 and `button`1..`button`28 after
// them ("ボタン" in Japanese, "button " in English).
constexpr std::array<ButtonText, 64> makeButtonTexts(const char* button) {
  std::array<ButtonText, 64> texts{};
  constexpr const char* kDirections[4] = {"down", "left", "right", "up"};
  for (int i = 0; i < 64; ++i) {
    char* out = texts[i].text;
    auto put = [&out](const char* s) {
      while (*s) *out++ = *s++;
    };
    put("Joypad");
    *out++ = static_cast<char>('1' + i / 32);
    *out++ = ' ';
    const int bit = i % 32;
    if (bit < 4) {
      put(kDirections[bit]);
    } else {
      put(button);
      const int number = bit - 3;
      if (number >= 10) *out++ = static_cast<char>('0' + number / 10);
      *out++ = static_cast<char>('0' + number % 10);
    }
  }
  return texts;
}

constexpr std::array<ButtonText, 64> kButtonTexts = makeButtonTexts("ボタン");
constexpr std::array<ButtonText, 64> kButtonTextsEnglish = makeButtonTexts("button ");

const CaptureRow* rowOf(std::int32_t state) {
  for (const CaptureRow& row : kRows)
    if (row.state == state) return &row;
  return nullptr;
}

// Every joypad button that went down this frame answers the row, lowest index first; a button
// already serving another of the seven gives that one the row's previous button, so no two
// share a button. The reserved eighth entry is left as it is.
void capture(const CaptureRow& row) {
  bool answered = false;
  for (std::int32_t i = 0; i < 64; ++i) {
    if (buttonCounters.padHeld[i] != 1) continue;
    for (const CaptureRow& other : kRows)
      if (editConfig.*other.entry == i) editConfig.*other.entry = editConfig.*row.entry;
    editConfig.*row.entry = i;
    answered = true;
  }
  if (answered) KeyConfigState = row.next;
}

// Left or right, alone, switches between "決定" and "キャンセル"; decide acts on the choice
// selected at the start of the frame.
void confirm(int player, bool store) {
  const PlayerButtons& p = playerButtons[0];
  if ((p.right == 1 && p.left == 0) || (p.left == 1 && p.right == 0))
    KeyConfigState = store ? ConfirmDrop : ConfirmStore;
  if (p.decide == 1) {
    if (store) settings.keyConfig[player] = editConfig;
    MainMenuState = MenuOptions;
  }
  keyConfigCursorX = store ? kStoreCursorX : kDropCursorX;
  keyConfigCursorY = kChoiceY;
}

// Player 2's screen for 1, player 1's for anything else.
int slotOf(int player) { return player == 1 ? 1 : 0; }

void drawText(int x, int y, const char* text) {
  DrawStringToHandle(x, y, text, assets.textColour, assets.fontLarge, 0, 0);
}

}  // namespace

const char* joypadButtonText(std::int32_t index) {
  if (index < 0 || index >= 64) return "";
  return gameLanguage == Language::English ? kButtonTextsEnglish[index].text : kButtonTexts[index].text;
}

void keyConfigBegin(int player) {
  editConfig = settings.keyConfig[slotOf(player)];
  KeyConfigState = CaptureUp;
  keyConfigCursorX = kCursorX;
  keyConfigCursorY = kRows[0].y;
}

void keyConfigStep(int player) {
  const std::int32_t state = KeyConfigState;
  if (const CaptureRow* row = rowOf(state)) {
    capture(*row);
    keyConfigCursorX = kCursorX;
    keyConfigCursorY = row->y;
  } else if (state == ConfirmStore || state == ConfirmDrop) {
    confirm(slotOf(player), state == ConfirmStore);
  } else {
    reportBadState();
  }
  // X on the keyboard leaves from anywhere without storing; a joypad cancel button is only
  // ever an answer here.
  if (buttonCounters.keyHeld[KEY_X] == 1) MainMenuState = MenuOptions;
}

void keyConfigDraw(int player) {
  DrawGraph(0, 0, assets.titleBack, 0);
  DrawGraph(0, 0, assets.optionPanel, 1);
  drawText(30, 50, text(kHeadings[slotOf(player)]));
  for (const CaptureRow& row : kRows) {
    const std::int32_t index = editConfig.*row.entry;
    drawText(kLabelX, row.y, text(row.label));
    drawText(kNameX, row.y, joypadButtonText(index));
    // A game controller's own name for the button, so the player can tell which one it is.
    if (index >= 0 && index < 64)
      if (const char* name = joypadButtonName(1 + index / 32, index % 32))
        DrawStringToHandle(kControllerNameX, row.y + 2, name, assets.textColour, assets.fontMedium, 0, 0);
  }
  drawText(kStoreX, kChoiceY, text(Text::KeyStore));
  drawText(kDropX, kChoiceY, text(Text::KeyDrop));
  DrawString(keyConfigCursorX - 20, keyConfigCursorY, text(Text::MenuCursor), assets.textColour, 0);
}
