// The keyboard keys screen inside the main menu, reached from the options: both players' seven
// keys side by side. Choosing a player's column asks for that player's keys in turn, each
// answered by the next key that goes down; a key that another button already uses swaps with
// it, so every key serves one button. "決定" keeps the keys, "キャンセル" or Escape leaves
// without keeping them.
#include <string>

#include "input/input.h"
#include "menus/menus.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/keyboard.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/texts.h"
#include "services/user_settings.h"

namespace {

// The items the cursor stands on: the two players' columns, then keep and drop.
enum : int { ItemPlayer1 = 0, ItemPlayer2 = 1, ItemKeep = 2, ItemDrop = 3 };

// In the order the keys are asked for, as the joypad configuration asks for its buttons.
struct Row {
  std::int32_t KeyboardKeys::*key;
  Text label;
};
constexpr Row kRows[7] = {
    {&KeyboardKeys::up, Text::KeyUp},         {&KeyboardKeys::right, Text::KeyRight},
    {&KeyboardKeys::down, Text::KeyDown},     {&KeyboardKeys::left, Text::KeyLeft},
    {&KeyboardKeys::decide, Text::KeyDecide}, {&KeyboardKeys::cancel, Text::KeyCancel},
    {&KeyboardKeys::pause, Text::KeyPause},
};
constexpr int kLabelX = 60;
constexpr int kColumnX[2] = {360, 570};
constexpr int kHeaderY = 100;
constexpr int kFirstRowY = 140, kRowStep = 34;
constexpr int kChoiceY = 400;
constexpr int kHintY = 470;

KeyboardKeys g_edit[2];
int g_item = ItemPlayer1;
int g_capturing = -1;  // the player whose keys are asked for, -1 while choosing
int g_row = 0;         // the key asked for

void leave() {
  g_capturing = -1;
  MainMenuState = MenuOptions;
}

// The key `code` for row `row` of `player`; whatever button held it gets this one's old key.
void assign(int player, int row, std::int32_t code) {
  std::int32_t& slot = g_edit[player].*kRows[row].key;
  for (auto& keys : g_edit)
    for (const Row& r : kRows)
      if (&(keys.*r.key) != &slot && keys.*r.key == code) keys.*r.key = slot;
  slot = code;
}

// The first key that went down on this frame and may be a button, or -1.
std::int32_t newKey() {
  for (int code = 0; code < 256; ++code)
    if (buttonCounters.keyHeld[code] == 1 && keyUsable(code)) return code;
  return -1;
}

int itemX(int item) { return kColumnX[item % 2]; }
int itemY(int item) { return item < ItemKeep ? kHeaderY : kChoiceY; }

}  // namespace

void keyboardConfigBegin() {
  g_edit[0] = userSettings.keyboard[0];
  g_edit[1] = userSettings.keyboard[1];
  g_item = ItemPlayer1;
  g_capturing = -1;
  g_row = 0;
}

void keyboardConfigStep() {
  // Escape leaves from anywhere without keeping.
  if (buttonCounters.keyHeld[KEY_ESCAPE] == 1) {
    playEffect(3);
    leave();
    return;
  }
  if (g_capturing >= 0) {
    const std::int32_t code = newKey();
    if (code < 0) return;
    playEffect(1);
    assign(g_capturing, g_row, code);
    if (++g_row == 7) {
      g_capturing = -1;
      g_item = ItemKeep;
    }
    return;
  }
  const PlayerButtons& p = playerButtons[0];
  if (fires(p.left, p.right, 24) || fires(p.right, p.left, 24)) {
    playEffect(1);
    g_item ^= 1;
  }
  if (fires(p.up, p.down, 24) || fires(p.down, p.up, 24)) {
    playEffect(1);
    g_item ^= 2;
  }
  if (p.decide == 1) {
    playEffect(2);
    switch (g_item) {
      case ItemPlayer1:
      case ItemPlayer2:
        g_capturing = g_item;
        g_row = 0;
        break;
      case ItemKeep:
        userSettings.keyboard[0] = g_edit[0];
        userSettings.keyboard[1] = g_edit[1];
        leave();
        break;
      default:
        leave();
        break;
    }
  } else if (p.cancel == 1) {
    playEffect(3);
    leave();
  }
}

void keyboardConfigDraw() {
  const std::uint32_t white = assets.textColour, accent = assets.accentColour;
  DrawGraph(0, 0, assets.titleBack, 0);
  DrawGraph(0, 0, assets.optionPanel, 1);
  DrawString(30, 50, text(Text::KeyboardHeading), white, 0);
  for (int player = 0; player < 2; ++player) {
    DrawString(kColumnX[player], kHeaderY, player == 0 ? "1P" : "2P", g_capturing == player ? accent : white, 0);
    for (int row = 0; row < 7; ++row) {
      const int y = kFirstRowY + kRowStep * row;
      const bool asked = g_capturing == player && g_row == row;
      // The key asked for blinks as "?".
      const std::string label =
          asked ? ((GetNowCount() / 300) % 2 == 0 ? "?" : "") : keyLabel(g_edit[player].*kRows[row].key);
      DrawStringToHandle(kColumnX[player], y, label.c_str(), asked ? accent : white, assets.fontMedium, 0);
    }
  }
  for (int row = 0; row < 7; ++row)
    DrawStringToHandle(kLabelX, kFirstRowY + kRowStep * row, text(kRows[row].label), white, assets.fontMedium, 0);
  DrawString(kColumnX[0], kChoiceY, text(Text::KeyStore), white, 0);
  DrawString(kColumnX[1], kChoiceY, text(Text::KeyDrop), white, 0);
  if (g_capturing >= 0) {
    DrawStringToHandle(kLabelX, kHintY, textWith(Text::KeyboardPress, {text(kRows[g_row].label)}).c_str(), white,
                       assets.fontMedium, 0);
  } else {
    DrawString(itemX(g_item) - 40, itemY(g_item), text(Text::MenuCursor), white, 0);
    DrawStringToHandle(kLabelX, kHintY, text(Text::KeyboardHint), white, assets.fontSmall, 0);
  }
}
