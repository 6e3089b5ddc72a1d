// The online menu, reached from the main menu's "ネット対戦": host a match, join one by typing
// the host's address and port on the keyboard (the last one typed is offered again), a quick
// match against a player of similar rating, play by room code or watch a room's matches through
// a match server (its address and the code typed the same way), or go back. The connection itself is the online
// select's business.
#include <algorithm>
#include <string>

#include "input/button_labels.h"
#include "input/input.h"
#include "input/typing.h"
#include "menus/menus.h"
#include "menus/text_menu.h"
#include "net/enet_transport.h"
#include "net/protocol.h"
#include "online/online.h"
#include "online/online_menus.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/texts.h"
#include "services/user_settings.h"

std::int32_t OnlineMenuState = OnlineMenuInit;

namespace {

constexpr int kPeriod = 24;
constexpr int kLineCount = 6;
constexpr Text kLineTexts[kLineCount] = {Text::OnlineHost, Text::OnlineJoin,  Text::OnlineQuick,
                                         Text::OnlineRoom, Text::OnlineWatch, Text::OnlineBack};
enum : std::int32_t { EntryHost = 0, EntryJoin = 1, EntryQuick = 2, EntryRoom = 3, EntryWatch = 4, EntryBack = 5 };
constexpr int kCursorX = 270;
constexpr std::size_t kMaxTyped = 64;

std::int32_t g_entry = 0;
std::string g_typed;
std::string g_message;
char g_keysBefore[256];
// The room screen: the server's address, the code, which of the two is typed, and whether the
// room is to be watched.
std::string g_server, g_code;
int g_field = 0;
bool g_watch = false;
bool g_quick = false;  // the room screen asks for the server only: a quick match

void showMessage(const std::string& text) {
  g_message = text;
  OnlineMenuState = OnlineMenuMessage;
  playEffect(3);
}

void startHost() {
  net::LinkError error;
  if (!onlineHost(static_cast<std::uint16_t>(userSettings.hostPort), error)) {
    showMessage(onlineLinkProblem(error));
    return;
  }
  OnlineMenuState = OnlineMenuInit;
  SceneId = OnlineSelect;
}

void startJoin() {
  std::string host;
  net::LinkError error;
  std::uint16_t port = 0;
  if (!net::parseHostPort(g_typed, host, port, error) || !onlineJoin(host, port, error)) {
    g_message = onlineLinkProblem(error);
    playEffect(3);
    return;
  }
  userSettings.lastJoin = g_typed;
  OnlineMenuState = OnlineMenuInit;
  SceneId = OnlineSelect;
}

void startRoom() {
  std::string host;
  net::LinkError error;
  std::uint16_t port = 0;
  const bool started = net::parseHostPort(g_server, host, port, error) &&
                       (g_quick ? onlineQuick(host, port, error) : onlineMeet(host, port, g_code, g_watch, error));
  if (!started) {
    g_message = onlineLinkProblem(error);
    playEffect(3);
    return;
  }
  userSettings.lastServer = g_server;
  OnlineMenuState = OnlineMenuInit;
  SceneId = OnlineSelect;
}

// Typing: letters, digits and the address's punctuation; backspace, Enter to join, Escape to
// go back. The game's own buttons (Z and X among the letters) are not read here.
void typingStep() {
  char keys[256];
  GetHitKeyStateAll(keys);
  const bool shift = keys[42] || keys[54];
  for (int key = 0; key < 256; ++key) {
    if (!keys[key] || g_keysBefore[key]) continue;
    if (key == KEY_ESCAPE) {
      playEffect(3);
      g_message.clear();
      OnlineMenuState = OnlineMenuRun;
    } else if (key == KEY_RETURN || key == 156) {
      playEffect(2);
      startJoin();
    } else if (key == 14) {
      if (!g_typed.empty()) g_typed.pop_back();
    } else if (const char c = typedCharacter(key, shift); c != 0 && g_typed.size() < kMaxTyped) {
      g_typed.push_back(c);
      playEffect(1);
    }
  }
  std::copy(keys, keys + 256, g_keysBefore);
}

// The room screen's typing: Tab or Enter moves from the address to the code, Enter on the code
// goes; the code takes letters only and is shown in capitals.
void roomTypingStep() {
  char keys[256];
  GetHitKeyStateAll(keys);
  const bool shift = keys[42] || keys[54];
  for (int key = 0; key < 256; ++key) {
    if (!keys[key] || g_keysBefore[key]) continue;
    std::string& field = g_field == 0 ? g_server : g_code;
    if (key == KEY_ESCAPE) {
      playEffect(3);
      g_message.clear();
      OnlineMenuState = OnlineMenuRun;
    } else if (key == 15) {  // Tab
      if (!g_quick) g_field = 1 - g_field;
      playEffect(1);
    } else if (key == KEY_RETURN || key == 156) {
      playEffect(2);
      if (g_field == 0 && !g_quick) {
        g_field = 1;
      } else {
        startRoom();
        if (OnlineMenuState != OnlineMenuRoomTyping) break;
      }
    } else if (key == 14) {
      if (!field.empty()) field.pop_back();
    } else if (const char c = typedCharacter(key, shift); c != 0) {
      if (g_field == 0 && field.size() < kMaxTyped) {
        field.push_back(c);
        playEffect(1);
      } else if (g_field == 1 && c >= 'a' && c <= 'z' && field.size() < net::kMaxCode) {
        field.push_back(static_cast<char>(c - 'a' + 'A'));
        playEffect(1);
      }
    }
  }
  std::copy(keys, keys + 256, g_keysBefore);
}

void drawMenu() {
  MenuLine lines[kLineCount];
  for (int i = 0; i < kLineCount; ++i) lines[i] = MenuLine{kLineTexts[i], 300, 200 + 50 * i};
  drawTextMenu(assets.titleBack, lines, kLineCount, text(Text::OnlineTitle), kCursorX, 200 + 50 * g_entry);
}

// A dark field behind a line of text.
void drawField(int x, int y, int width, int height) {
  SetDrawBlendMode(BLEND_ALPHA, 150);
  DrawModiGraph(x, y, x + width, y, x + width, y + height, x, y + height, assets.fadeBlack, 1);
  SetDrawBlendMode(BLEND_NONE, 0);
}

void drawTyping() {
  drawMenuPanel(assets.titleBack, text(Text::OnlineJoin));
  DrawStringToHandle(120, 180, text(Text::OnlineJoinPrompt), assets.textColour, assets.fontMedium, 0);
  drawField(110, 232, 580, 44);
  const std::string shown = g_typed + ((GetNowCount() / 500) % 2 == 0 ? "_" : " ");
  DrawStringToHandle(120, 240, shown.c_str(), assets.accentColour, assets.fontMedium, 0);
  DrawStringToHandle(120, 320, text(Text::OnlineJoinKeys), assets.textColour, assets.fontSmall, 0);
  if (!g_message.empty()) DrawStringToHandle(120, 370, g_message.c_str(), assets.textColour, assets.fontSmall, 0);
}

void drawRoomTyping() {
  const Text heading = g_quick ? Text::OnlineQuick : g_watch ? Text::OnlineWatch : Text::OnlineRoom;
  drawTextMenu(assets.titleBack, nullptr, 0, text(heading), 0, -100);
  const bool blink = (GetNowCount() / 500) % 2 == 0;
  const std::string* fields[2] = {&g_server, &g_code};
  const Text prompts[2] = {Text::OnlineServerPrompt, g_watch ? Text::OnlineWatchCodePrompt : Text::OnlineCodePrompt};
  for (int i = 0; i < (g_quick ? 1 : 2); ++i) {
    const int y = 130 + 120 * i;
    DrawStringToHandle(120, y, text(prompts[i]), assets.textColour, assets.fontSmall, 0);
    drawField(110, y + 36, 580, 44);
    const std::string shown = *fields[i] + (i == g_field && blink ? "_" : " ");
    DrawStringToHandle(120, y + 44, shown.c_str(), i == g_field ? assets.accentColour : assets.textColour,
                       assets.fontMedium, 0);
  }
  DrawStringToHandle(120, 400, text(g_quick ? Text::OnlineQuickKeys : Text::OnlineRoomKeys), assets.textColour,
                     assets.fontSmall, 0);
  if (!g_message.empty()) DrawStringToHandle(120, 450, g_message.c_str(), assets.textColour, assets.fontSmall, 0);
}

void drawMessage() {
  drawMenuPanel(assets.titleBack, text(Text::OnlineTitle));
  // One line of the message under the other.
  int y = 220;
  for (std::size_t at = 0; at <= g_message.size() && y < 320;) {
    const std::size_t end = std::min(g_message.find('\n', at), g_message.size());
    DrawStringToHandle(120, y, g_message.substr(at, end - at).c_str(), assets.textColour, assets.fontSmall, 0);
    at = end + 1;
    y += 34;
  }
  const std::string back = textWith(Text::OnlineDecideBack, {buttonLabel(0, PlayerButton::Decide)});
  DrawStringToHandle(120, 320, back.c_str(), assets.textColour, assets.fontSmall, 0);
}

}  // namespace

void onlineMenuScene() {
  const PlayerButtons& p = playerButtons[0];
  switch (OnlineMenuState) {
    case OnlineMenuInit:
      g_entry = 0;
      g_message.clear();
      // Without any network the menu says so.
      if (networkMissing()) {
        showMessage(text(Text::OnlineNoConnection));
        drawMessage();
        break;
      }
      OnlineMenuState = OnlineMenuRun;
      drawMenu();
      break;
    case OnlineMenuRun: {
      keepTitleMusicPlaying();
      const std::int32_t entry = g_entry;
      if (fires(p.up, p.down, kPeriod)) {
        playEffect(1);
        g_entry = previousWrapped(entry, kLineCount);
      }
      if (fires(p.down, p.up, kPeriod)) {
        playEffect(1);
        g_entry = nextWrapped(entry, kLineCount);
      }
      if (p.decide == 1) {
        playEffect(2);
        if (!networkAvailable() && (entry == EntryHost || entry == EntryJoin || entry == EntryQuick)) {
          // A page reaches match servers only (through a WebSocket): direct play is the desktop's.
          showMessage(text(Text::OnlineUnavailable));
        } else if (entry == EntryHost) {
          startHost();
        } else if (entry == EntryJoin) {
          g_typed = userSettings.lastJoin;
          g_message.clear();
          GetHitKeyStateAll(g_keysBefore);
          OnlineMenuState = OnlineMenuTyping;
        } else if (entry == EntryRoom || entry == EntryWatch || entry == EntryQuick) {
          g_watch = entry == EntryWatch;
          g_quick = entry == EntryQuick;
          // The server typed last, else (a page) the server that served the page.
          g_server = userSettings.lastServer.empty() ? pageServerAddress() : userSettings.lastServer;
          g_code.clear();
          g_field = g_server.empty() || g_quick ? 0 : 1;
          g_message.clear();
          GetHitKeyStateAll(g_keysBefore);
          OnlineMenuState = OnlineMenuRoomTyping;
        } else {
          OnlineMenuState = OnlineMenuInit;
          SceneId = MainMenu;
        }
      } else if (p.cancel == 1) {
        playEffect(3);
        OnlineMenuState = OnlineMenuInit;
        SceneId = MainMenu;
      }
      if (SceneId == OnlineMenu && OnlineMenuState == OnlineMenuRun) drawMenu();
      break;
    }
    case OnlineMenuTyping:
      keepTitleMusicPlaying();
      typingStep();
      if (OnlineMenuState == OnlineMenuTyping) drawTyping();
      break;
    case OnlineMenuRoomTyping:
      keepTitleMusicPlaying();
      roomTypingStep();
      if (OnlineMenuState == OnlineMenuRoomTyping) drawRoomTyping();
      break;
    case OnlineMenuMessage:
      if (p.decide == 1 || p.cancel == 1) {
        playEffect(3);
        OnlineMenuState = OnlineMenuRun;
        if (networkMissing()) {
          OnlineMenuState = OnlineMenuInit;
          SceneId = MainMenu;
        }
      }
      drawMessage();
      break;
    default:
      reportBadState();
      break;
  }
}
