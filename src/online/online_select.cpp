// The online character select. While the connection is made it shows the host's port and
// addresses (or that the guest is connecting); then both players choose a character and a level
// at once, each on their own machine, and see the other's choice as it changes. Once both have
// stood confirmed for a moment, the host chooses the life and the music (the guest watches the
// host's cursor) and the match starts. A session that ends shows why.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "input/button_labels.h"
#include "input/input.h"
#include "menus/menus.h"
#include "menus/select_parts.h"
#include "menus/text_menu.h"
#include "modes/bots.h"
#include "net/enet_transport.h"
#include "online/online.h"
#include "online/online_menus.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/easing.h"
#include "services/keyboard.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/texts.h"

// Each frame, onlineSelectScene services the link, checks whether the scene or the session has
// ended, and then runs one step of OnlineSelectState. While choosing, chooseStep hands the local
// selectPlayers entry to the session and copies the remote choice into the other entry. From there
// the host choice's stage steers both machines: 0 is the portraits, 1 the life menu, 2 the music
// menu. Only the host writes it, through hostMenus and the confirm count, and both sides derive
// their state from it. Steps may change SceneId, so callers check it again before they draw.
std::int32_t OnlineSelectState = OnlineSelectInit;

namespace {

constexpr int kMenuPeriod = 24;
// The count must exceed this, so the host opens the life menu on the 31st frame in a row with both
// sides confirmed.
constexpr std::int32_t kConfirmFrames = 30;
constexpr int kLifeLines = 5;

// Frames in a row with both sides confirmed. It falls back to 0 as soon as one side is not, and
// again when the host's menus return to the portraits.
std::int32_t g_bothConfirmed = 0;
std::int32_t g_entry = 0;
// Filled once when the scene starts, so that drawing the wait does not look up the machine's
// addresses every frame.
std::vector<std::string> g_addresses;

PlayerButtons localButtons() { return localDeviceButtons(); }

// The option is the computer's level, so 0 counts as a computer and only a negative value means a
// person plays.
bool usesBot() { return onlineOptions().bot >= 0; }

// Closes the session and puts the state back to Init, so that the next visit starts afresh. The
// scene changes here, so callers return at once without drawing.
void leaveSession() {
  onlineClose();
  OnlineSelectState = OnlineSelectInit;
  SceneId = onlineOptions().fromCommandLine ? Quit : OnlineMenu;
}

// A hint naming one of the local player's buttons, such as "X: cancel".
std::string keyHint(Text id, PlayerButton button) { return textWith(id, {buttonLabel(0, button)}); }

// The room's link, when the server serves the browser build.
void drawRoomLink(int y) {
  const std::string link = onlineRoomLink();
  if (link.empty()) return;
  DrawStringToHandle(120, y, textWith(Text::OnlineRoomLink, {link}).c_str(), assets.textColour, assets.fontSmall, 0);
}

// Through a match server: the room's code to tell the other player, or what a viewer waits for.
void drawRoomWaiting() {
  const std::uint32_t white = assets.textColour;
  // An empty code means the server has not given one yet, which is why both the viewer's and the
  // player's branch test it first.
  const std::string code = onlineRoomCode();
  if (onlineWatching()) {
    const std::string line = textWith(Text::OnlineWatching, {code});
    DrawStringToHandle(120, 150, code.empty() ? text(Text::OnlineConnectingServer) : line.c_str(), white,
                       assets.fontMedium, 0);
    if (!code.empty()) DrawStringToHandle(120, 220, text(Text::OnlineWatchWaiting), white, assets.fontSmall, 0);
    drawRoomLink(270);
    DrawStringToHandle(120, 500, keyHint(Text::OnlineLeaveWatch, PlayerButton::Cancel).c_str(), white, assets.fontSmall,
                       0);
    return;
  }
  if (code.empty()) {
    DrawStringToHandle(120, 150, text(Text::OnlineConnectingServer), white, assets.fontMedium, 0);
  } else if (onlinePhase() == OnlinePhase::Connecting) {
    DrawStringToHandle(120, 150, text(Text::OnlineWaiting), white, assets.fontMedium, 0);
    const std::string line = textWith(Text::OnlineRoomCode, {code});
    DrawStringToHandle(120, 220, line.c_str(), assets.accentColour, assets.fontLarge, 0);
    DrawStringToHandle(120, 300, text(Text::OnlineRoomTell), white, assets.fontSmall, 0);
    drawRoomLink(340);
  } else {
    DrawStringToHandle(120, 150, text(Text::OnlineGreeting), white, assets.fontMedium, 0);
  }
  DrawStringToHandle(120, 500, keyHint(Text::OnlineCancelKey, PlayerButton::Cancel).c_str(), white, assets.fontSmall,
                     0);
}

// The player's rating and place as the server last sent them (nothing before it has).
std::string ratingLine() {
  const net::Standing* s = onlineStanding();
  if (!s) return {};
  const std::string rating = std::to_string(s->rating);
  // A change of rating takes precedence over the place. The plus sign is added by hand because
  // to_string writes only a minus: 12 becomes "+12", -8 stays "-8".
  if (s->change != 0) {
    std::string change = std::to_string(s->change);
    if (s->change > 0) change.insert(change.begin(), '+');
    return textWith(Text::OnlineRatingChanged, {rating, change});
  }
  // Rank 0 means no place yet, so the line leaves out the rank and the number of players.
  if (s->rank == 0) return textWith(Text::OnlineRatingNew, {rating});
  return textWith(Text::OnlineRatingRanked, {rating, std::to_string(s->rank), std::to_string(s->players)});
}

// A quick match's wait: how long so far, the player's rating and the top of the ladder.
void drawQuickWaiting() {
  const std::uint32_t white = assets.textColour;
  // A negative wait is held at 0. For example, 65400 ms gives 65 seconds, then 1 minute and part
  // 5, shown as "1:05".
  const std::int64_t seconds = std::max<std::int64_t>(0, onlineWaitedMs() / 1000);
  const std::int64_t part = seconds % 60;
  std::string waited = std::to_string(seconds / 60);
  waited += part < 10 ? ":0" : ":";
  waited += std::to_string(part);
  const std::string line = textWith(Text::OnlineQuickWaiting, {waited});
  DrawStringToHandle(120, 130, line.c_str(), white, assets.fontMedium, 0);
  DrawStringToHandle(120, 180, ratingLine().c_str(), assets.accentColour, assets.fontSmall, 0);
  const net::Ladder& ladder = onlineLadder();
  if (!ladder.lines.empty()) DrawStringToHandle(120, 225, text(Text::OnlineLadderTitle), white, assets.fontSmall, 0);
  int y = 255;
  int rank = 0;
  for (const net::Ladder::Line& l : ladder.lines) {
    char number[16];
    // The place is the line's position in the list, counted from 1, so the ladder must already be
    // in order. The width of 2 keeps one-digit places aligned with two-digit ones.
    std::snprintf(number, sizeof number, "%2d.", ++rank);
    DrawStringToHandle(140, y, number, white, assets.fontSmall, 0);
    DrawStringToHandle(190, y, l.name.c_str(), white, assets.fontSmall, 0);
    DrawStringToHandle(480, y, std::to_string(l.rating).c_str(), white, assets.fontSmall, 0);
    y += 22;
  }
  DrawStringToHandle(120, 500, keyHint(Text::OnlineCancelKey, PlayerButton::Cancel).c_str(), white, assets.fontSmall,
                     0);
}

void drawWaiting() {
  // Holds only until the opponent is found; after that a quick match falls through to the views
  // below.
  const bool quickWait = onlineQuickMatch() && onlinePhase() == OnlinePhase::Connecting;
  drawMenuPanel(assets.selectBack, text(quickWait ? Text::OnlineQuick : Text::OnlineTitle));
  const std::uint32_t white = assets.textColour;
  if (quickWait) {
    drawQuickWaiting();
    return;
  }
  // A known code, a viewer, or a connection still being made through a server all take the room
  // view. What remains is a direct link, where the host shows its port and addresses.
  if (!onlineRoomCode().empty() || onlineWatching() ||
      (onlinePhase() == OnlinePhase::Connecting && onlineViaServer())) {
    drawRoomWaiting();
    return;
  }
  switch (onlinePhase()) {
    case OnlinePhase::Listening: {
      DrawStringToHandle(120, 150, text(Text::OnlineWaiting), white, assets.fontMedium, 0);
      const std::string port = textWith(Text::OnlinePort, {std::to_string(onlinePort())});
      DrawStringToHandle(120, 210, port.c_str(), assets.accentColour, assets.fontMedium, 0);
      DrawStringToHandle(120, 260, text(Text::OnlineAddresses), white, assets.fontSmall, 0);
      int y = 290;
      for (const std::string& a : g_addresses) {
        DrawStringToHandle(140, y, a.c_str(), white, assets.fontSmall, 0);
        y += 26;
        // Rows run from 290 to 420 in steps of 26, so at most six addresses are drawn before they
        // would reach the key hint.
        if (y > 420) break;
      }
      if (g_addresses.empty()) DrawStringToHandle(140, y, text(Text::OnlineNoNetwork), white, assets.fontSmall, 0);
      break;
    }
    case OnlinePhase::Connecting:
      DrawStringToHandle(120, 150, text(Text::OnlineConnecting), white, assets.fontMedium, 0);
      break;
    default:
      DrawStringToHandle(120, 150, text(Text::OnlineGreeting), white, assets.fontMedium, 0);
      break;
  }
  DrawStringToHandle(120, 500, keyHint(Text::OnlineCancelKey, PlayerButton::Cancel).c_str(), white, assets.fontSmall,
                     0);
}

void drawEnded() {
  drawMenuPanel(assets.selectBack, text(Text::OnlineTitle));
  DrawStringToHandle(120, 180, text(Text::OnlineSessionOver), assets.textColour, assets.fontMedium, 0);
  DrawStringToHandle(120, 240, onlineReason().c_str(), assets.textColour, assets.fontSmall, 0);
  DrawStringToHandle(120, 500, keyHint(Text::OnlineDecideBack, PlayerButton::Decide).c_str(), assets.textColour,
                     assets.fontSmall, 0);
}

std::string hintLine() {
  // The other side's name shows as "?" until it is known.
  const std::string name = onlinePeerName().empty() ? "?" : onlinePeerName();
  std::string reason = onlineReason();
  // A reason from the session replaces the usual line about who is who.
  if (!reason.empty()) return reason;
  std::string line = textWith(onlineIsHost() ? Text::OnlineHintHost : Text::OnlineHintGuest, {name});
  // A quick match shows the player's rating beside who is who.
  if (onlineQuickMatch() && onlineStanding()) {
    line.append("    ");
    line.append(ratingLine());
  }
  return line;
}

// Both sides on the portraits: the local side follows the buttons, the other side the network.
void chooseStep() {
  const int me = onlineLocalPlayer();
  // The players are numbered 0 and 1, so this gives the opposite index.
  const int other = 1 - me;
  SelectPlayer& mine = selectPlayers[me];
  // When the computer plays, the device is not read at all, so its buttons neither steer nor
  // cancel.
  PlayerButtons b = usesBot() ? PlayerButtons{} : localButtons();
  if (usesBot() && mine.confirmed == 0) {
    // The computer takes its first character at its own level and confirms.
    mine.chosenCharacter = 0;
    mine.chosenLevel = onlineOptions().bot;
    // A made-up press of decide lets playerStep confirm the computer's choice the same way as a
    // person's. It is repeated on later frames until the choice stands confirmed.
    b.decide = 1;
  }
  PlayerButtons steer = b;
  // Cancel is kept from playerStep because its meaning here depends on the state: it takes back a
  // confirmed choice, or leaves the session when there is none.
  steer.cancel = 0;
  // A confirmed choice is frozen: the step still runs, but with no buttons.
  if (mine.confirmed == 1) steer = PlayerButtons{};
  playerStep(me, steer);
  if (b.cancel == 1) {
    playEffect(3);
    if (mine.confirmed == 1) {
      mine.confirmed = 0;
    } else {
      leaveSession();
      return;
    }
  }
  // Comes after the step and the cancel, so that the session gets this frame's result, including a
  // confirmation just taken back.
  onlineSetChoice(OnlineChoice{mine.chosenCharacter, mine.chosenLevel, mine.confirmed == 1});
  const OnlineChoice theirs = onlineRemoteChoice();
  SelectPlayer& p = selectPlayers[other];
  // Compared before the copy below overwrites the old values, so the sound plays once for each
  // change that arrives.
  if (p.chosenCharacter != theirs.character || p.chosenLevel != theirs.level) playEffect(1);
  p.chosenCharacter = theirs.character;
  p.chosenLevel = theirs.level;
  p.confirmed = theirs.confirmed ? 1 : 0;
  // The other side takes the same step each frame, but no local button reaches it.
  playerStep(other, PlayerButtons{});
}

void hostMenus() {
  const PlayerButtons b = localButtons();
  // A copy that is edited below and stored again at the end; paths that return early store what
  // they need themselves.
  OnlineHostChoice c = onlineHostChoice();
  const int count = c.stage == 1 ? kLifeLines : kMusicLineCount;
  if (usesBot()) {
    // The first life and the first piece.
    if (c.stage == 1) {
      c = OnlineHostChoice{2, 0, 0};
    } else {
      onlineSetHostChoice(OnlineHostChoice{2, c.life, 1});
      const std::int32_t testLife = onlineOptions().testLife;
      // A positive test life replaces the value of the life line.
      onlineStartMatch(testLife > 0 ? testLife : kLifeValues[c.life], 0);
      return;
    }
    onlineSetHostChoice(c);
    return;
  }
  // A reference into the copy, so moving the cursor changes the choice that is stored and that the
  // guest sees.
  int& line = c.stage == 1 ? c.life : c.music;
  const int entry = line;
  if (fires(b.up, b.down, kMenuPeriod)) {
    playEffect(1);
    line = previousWrapped(entry, count);
  }
  if (fires(b.down, b.up, kMenuPeriod)) {
    playEffect(1);
    line = nextWrapped(entry, count);
  }
  if (b.decide == 1) {
    playEffect(2);
    if (c.stage == 1) {
      if (entry < 4) {
        c.stage = 2;
        // The music cursor starts at the first line each time the life menu is passed.
        c.music = 0;
      } else {
        c.stage = 0;
      }
    } else {
      // A negative result marks a line that is no piece of music; deciding on it returns to the
      // life menu with the life kept.
      const int pair = musicChoice(entry);
      if (pair >= 0) {
        // Stored before the match starts, and the return skips the store at the end, which would
        // otherwise follow the start.
        onlineSetHostChoice(c);
        onlineStartMatch(kLifeValues[c.life], pair);
        return;
      }
      c.stage = 1;
    }
  } else if (b.cancel == 1) {
    playEffect(3);
    // Cancel goes back one stage, from 2 to 1 or from 1 to the portraits. Decide wins if both are
    // pressed in the same frame.
    c.stage = c.stage == 2 ? 1 : 0;
  }
  onlineSetHostChoice(c);
}

// The local side's keys under its stand.
void drawOnlineCharacters() {
  const int me = onlineLocalPlayer();
  std::string under[2][2];
  // The keys are those of device 0 on either machine; only the label follows the side being
  // played. The other side's two lines stay empty.
  under[me][0] = controlsMoveLine(0, me == 0 ? "1P" : "2P");
  under[me][1] = controlsTurnLine(0);
  drawCharacterScreen(hintLine().c_str(), under);
}

}  // namespace

void onlineSelectScene() {
  // Comes first, so that the phase, the remote choice and the host's choice read below are up to
  // date for this frame.
  onlineService();
  if (SceneId != OnlineSelect) return;  // the host's start arrived: the match has begun
  keepTitleMusicPlaying();
  // Tested before the switch, so that a session ending in any state leads to the reason's screen.
  if (onlinePhase() == OnlinePhase::Ended && OnlineSelectState != OnlineSelectEnded)
    OnlineSelectState = OnlineSelectEnded;
  if (onlinePhase() == OnlinePhase::Off) {
    OnlineSelectState = OnlineSelectInit;
    SceneId = OnlineMenu;
    return;
  }
  switch (OnlineSelectState) {
    case OnlineSelectInit:
      resetPlayer(selectPlayers[0]);
      resetPlayer(selectPlayers[1]);
      // The other side is driven by the network, even when a computer plays there.
      secondPlayerIsCpu = false;
      g_bothConfirmed = 0;
      g_entry = 0;
      g_addresses = onlineOptions().loopbackOnly ? std::vector<std::string>{"127.0.0.1"} : net::localAddresses();
      // A session already in the lobby skips the wait, though this frame still draws the waiting
      // screen.
      OnlineSelectState = onlinePhase() == OnlinePhase::Lobby ? OnlineSelectChoose : OnlineSelectWait;
      drawWaiting();
      break;
    case OnlineSelectWait:
      // Reaching the lobby is tested first, so a cancel pressed in the same frame no longer closes
      // the session.
      if (onlinePhase() == OnlinePhase::Lobby) {
        OnlineSelectState = OnlineSelectChoose;
        playEffect(2);
      } else if (!usesBot() && localButtons().cancel == 1) {
        playEffect(3);
        leaveSession();
        return;
      }
      drawWaiting();
      break;
    case OnlineSelectChoose:
      chooseStep();
      // chooseStep may have closed the session, and then nothing of it may be read or drawn.
      if (SceneId != OnlineSelect) return;
      if (selectPlayers[0].confirmed == 1 && selectPlayers[1].confirmed == 1) {
        g_bothConfirmed += 1;
        // Both sides count, but only the host opens the menus; the guest follows once the stage
        // arrives.
        if (g_bothConfirmed > kConfirmFrames && onlineIsHost()) onlineSetHostChoice(OnlineHostChoice{1, 0, 0});
      } else {
        g_bothConfirmed = 0;
      }
      // Any stage above 0 enters here as Life. The next frame sets Life or Music from the stage
      // itself.
      if (onlineHostChoice().stage != 0) OnlineSelectState = OnlineSelectLife;
      drawOnlineCharacters();
      break;
    case OnlineSelectLife:
    case OnlineSelectMusic: {
      if (onlineIsHost()) {
        hostMenus();
        if (SceneId != OnlineSelect) return;
      }
      const OnlineHostChoice c = onlineHostChoice();
      if (c.stage == 0) {
        OnlineSelectState = OnlineSelectChoose;
        g_bothConfirmed = 0;
        // The host is player 0. Without this both sides would still be confirmed, and the life
        // menu would open again by itself after 31 frames.
        if (onlineIsHost()) selectPlayers[0].confirmed = 0;
        drawOnlineCharacters();
        break;
      }
      OnlineSelectState = c.stage == 1 ? OnlineSelectLife : OnlineSelectMusic;
      if (c.stage == 1) {
        selectCursorY = 200 + 50 * c.life;
        drawLifeMenu();
      } else {
        selectCursorY = 150 + 50 * c.music;
        drawMusicMenu();
      }
      if (!onlineIsHost())
        DrawStringToHandle(120, 540, text(Text::OnlineHostChooses), assets.textColour, assets.fontSmall, 0);
      break;
    }
    case OnlineSelectEnded:
      // A session started from the command line leaves at once, without showing the reason or
      // waiting for a button.
      if (onlineOptions().fromCommandLine || localButtons().decide == 1 || localButtons().cancel == 1) {
        playEffect(3);
        leaveSession();
        return;
      }
      drawEnded();
      break;
    default:
      reportBadState();
      break;
  }
}
