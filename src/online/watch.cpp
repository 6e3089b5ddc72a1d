// Watching a room's matches through a match server: the server's stream of starts, passes and
// the room's end, queued and played a few passes behind, faster while far behind; each watched
// match is kept as a replay.
#include <algorithm>
#include <memory>

#include "modes/sequences.h"
#include "online/side.h"
#include "platform/platform.h"
#include "services/assets.h"
#include "services/music.h"
#include "services/scene_state.h"
#include "services/texts.h"

namespace online {

void takeWatchMessage(const net::Message& m) {
  OnlineSide& s = *g_side;
  switch (m.type) {
    case net::MsgType::Start:
      s.watchQueue.push_back(WatchItem{WatchItem::Start, m.start, {0, 0}});
      s.watchExpect = 0;
      break;
    case net::MsgType::Watch: {
      const net::Watch& w = m.watch;
      for (std::size_t i = 0; i < w.bits[0].size() && i < w.bits[1].size(); ++i) {
        if (static_cast<std::uint64_t>(w.first) + i != s.watchExpect) continue;
        s.watchQueue.push_back(WatchItem{WatchItem::Pass, {}, {w.bits[0][i], w.bits[1][i]}});
        ++s.watchExpect;
      }
      break;
    }
    case net::MsgType::Leave:
      s.watchQueue.push_back(WatchItem{WatchItem::End, {}, {0, 0}});
      break;
    default:
      break;
  }
}

// ---- watching -------------------------------------------------------------------------------

// A viewer plays this many passes behind the newest it was sent, and runs up to kWatchBurst
// passes a frame (drawing the last one) while it is further behind than twice that.
constexpr std::size_t kWatchLag = 12;
constexpr std::size_t kWatchBurst = 60;

// Passes at the front of the queue, before its next start or end, counted up to `limit`.
std::size_t watchPassesAhead(std::size_t limit) {
  const OnlineSide& s = *g_side;
  std::size_t n = 0;
  for (const WatchItem& item : s.watchQueue) {
    if (item.kind != WatchItem::Pass || n >= limit) break;
    ++n;
  }
  return n;
}

void beginWatchGame(const net::Start& start) {
  OnlineSide& s = *g_side;
  s.start = start;
  s.matches += 1;
  setUpMatch(start);
  s.game = std::make_unique<GameMatch>(start, 2);
  s.watchPass = 0;
  s.watchSkipping = false;
  s.announcedOver = false;
  gameOverCursorShown = false;
  gameOverOnline = true;
  std::printf("net: watching match %u\n", s.matches);
  std::fflush(stdout);
}

// The watched match is over for this viewer (played out, or cut short when a new start or the
// room's end comes first): its replay is kept and the viewer waits for the next.
void endWatchGame() {
  OnlineSide& s = *g_side;
  keepMatchReplay(!s.game->finished());
  leaveMatch(false);
  s.phase = OnlinePhase::Watching;
  s.watchSkipping = true;
}

// Between matches: passes left over are dropped; a start begins the next match, the room's end
// ends the session.
void watchBetweenMatches() {
  OnlineSide& s = *g_side;
  if (s.game) return;
  while (!s.watchQueue.empty()) {
    const WatchItem item = s.watchQueue.front();
    s.watchQueue.pop_front();
    if (item.kind == WatchItem::Start) {
      beginWatchGame(item.start);
      return;
    }
    if (item.kind == WatchItem::End) {
      endSession("ok", Text::ReasonWatchOver);
      return;
    }
  }
}

void watchFrame() {
  OnlineSide& s = *g_side;
  pumpLink();
  if (s.phase == OnlinePhase::Ended) {
    if (s.game) {
      keepMatchReplay(true);
      leaveMatch(false);
      s.phase = OnlinePhase::Ended;
    }
    return;
  }
  if (localDeviceButtons().cancel == 1 && g_options.bot < 0) {
    playEffect(3);
    keepMatchReplay(true);
    leaveMatch(false);
    onlineClose();
    SceneId = g_options.fromCommandLine ? Quit : OnlineMenu;
    return;
  }
  if (s.holding || !s.game) return;
  const std::size_t ahead = watchPassesAhead(4 * kWatchBurst);
  if (ahead == 0) {
    // A new start or the room's end while this match still runs: it was cut short.
    if (!s.watchQueue.empty()) endWatchGame();
    return;
  }
  s.watchCatchingUp = ahead > 2 * kWatchLag;
  const std::size_t run = s.watchCatchingUp ? std::min(ahead - kWatchLag, kWatchBurst) : 1;
  for (std::size_t i = 0; i < run; ++i) {
    const WatchItem item = s.watchQueue.front();
    s.watchQueue.pop_front();
    const std::uint32_t pass = s.watchPass++;
    s.game->runPass(pass, item.bits, i + 1 < run);
    s.game->passConfirmed(pass, item.bits, s.game->checkValue());
    matchEvents();
    if (s.game->finished()) {
      endWatchGame();
      return;
    }
  }
  drawPanel(4, 34);
  const std::string label = textWith(Text::OnlineWatching, {onlineRoomCode()});
  DrawStringToHandle(170, 10, label.c_str(), assets.textColour, assets.fontSmall, 0);
  if (s.watchCatchingUp)
    DrawStringToHandle(480, 10, text(Text::OnlineCatchingUp), assets.accentColour, assets.fontSmall, 0);
}

}  // namespace online
