// The lobby and the meeting: starting a session (hosting, joining, meeting through a match
// server, or a test's link), the greeting that compares protocol, version and rules, the
// messages of the online character select, the link's events, and ending a session.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "board/versus_step.h"
#include "net/room_code.h"
#include "online/side.h"
#include "online/test_hooks.h"
#include "platform/platform.h"
#include "platform/replaying.h"
#include "services/paths.h"
#include "services/user_settings.h"
#include "services/version.h"

using namespace online;

namespace {

// The part of the version text both sides must share: the release, not the source revision.
std::string releaseOf(const std::string& version) { return version.substr(0, version.find(' ')); }

// A link owned elsewhere (a simulated one in tests), used through the Transport interface.
class BorrowedLink final : public net::Transport {
 public:
  // Holds a reference and owns nothing: the wrapped link must outlive this object, and destroying
  // the wrapper neither closes nor frees it.
  explicit BorrowedLink(net::Transport& link) : link_(link) {}
  void send(const std::vector<std::uint8_t>& packet, bool reliable) override { link_.send(packet, reliable); }
  void service(std::int64_t nowMs) override { link_.service(nowMs); }
  void flush() override { link_.flush(); }
  bool poll(net::LinkEvent& event) override { return link_.poll(event); }
  bool connected() const override { return link_.connected(); }
  void disconnect() override { link_.disconnect(); }
  const net::LinkCounters& counters() const override { return link_.counters(); }
  std::uint32_t roundTripMs() const override { return link_.roundTripMs(); }

 private:
  net::Transport& link_;
};

net::Hello helloOf() {
  // Being static, the fingerprint is worked out on the first greeting and reused for the rest of
  // the process.
  static std::uint32_t rules = rulesFingerprint();
  net::Hello h;
  h.protocol = net::kProtocolVersion;
  h.gameVersion = releaseOf(gameVersion());
  h.rules = rules;
  h.name = defaultName();
  OnlineTestHello override;
  // A test may replace any of the three compared fields on its own; those it leaves unset keep
  // their real values.
  if (onlineTestHello(override)) {
    if (override.protocol) h.protocol = *override.protocol;
    if (override.version) h.gameVersion = *override.version;
    if (override.rules) h.rules = *override.rules;
  }
  return h;
}

// Why two greetings do not go together (false when they do); worded alike on both sides.
bool mismatch(const net::Hello& mine, const net::Hello& theirs, bool host, net::Refuse& out) {
  // Both sides reorder the pair as host and guest before comparing. If the host has protocol 5 and
  // the guest 4, each side reports 5 then 4, whichever one notices.
  const net::Hello& h = host ? mine : theirs;
  const net::Hello& g = host ? theirs : mine;
  // The first difference decides, from protocol to version to rules, so a version clash is not
  // reported when the protocols already differ. A rules clash carries no values.
  if (h.protocol != g.protocol)
    out = {net::Refuse::Protocol, std::to_string(h.protocol), std::to_string(g.protocol)};
  else if (h.gameVersion != g.gameVersion)
    out = {net::Refuse::Version, h.gameVersion, g.gameVersion};
  else if (h.rules != g.rules)
    out = {net::Refuse::Rules, {}, {}};
  else
    return false;
  return true;
}

Text refusalText(net::Refuse::Why why) {
  switch (why) {
    case net::Refuse::Protocol:
      return Text::ReasonProtocol;
    case net::Refuse::Version:
      return Text::ReasonVersion;
    case net::Refuse::Rules:
      return Text::ReasonRules;
    case net::Refuse::Taken:
      return Text::ReasonTaken;
    case net::Refuse::NoRoom:
      return Text::ReasonNoRoom;
    case net::Refuse::RoomFull:
      return Text::ReasonRoomFull;
    case net::Refuse::ServerFull:
      return Text::ReasonServerFull;
    case net::Refuse::BadCode:
      return Text::ReasonBadCode;
    case net::Refuse::Identity:
      return Text::ReasonIdentity;
    case net::Refuse::BadName:
      return Text::ReasonBadName;
    case net::Refuse::QueueFull:
      return Text::ReasonQueueFull;
  }
  // Reached when the value matches no case above; the reason then reads as for a place already
  // taken.
  return Text::ReasonTaken;
}

}  // namespace

namespace online {

// Takes messages from two places: pumpLink outside a match, and onlineMatchFrame for those the
// session hands on during one. Several cases therefore test the phase or the side's role before
// acting, and callers must check the phase afterwards, since a message can end the session.
void handleLobbyMessage(const net::Message& m) {
  OnlineSide& s = *g_side;
  switch (m.type) {
    case net::MsgType::Hello: {
      // A repeated greeting is dropped here; taken in the lobby, it would wipe the choices already
      // made.
      if (s.phase != OnlinePhase::Greeting) break;
      net::Refuse refusal;
      if (mismatch(s.ownHello, m.hello, s.host, refusal)) {
        sendMessage(net::encode(refusal));
        // Servicing the link here gives the refusal a chance to go out before the session is ended
        // below.
        if (s.link) s.link->service(nowMs());
        endSession("rejected", refusalText(refusal.why), refusal.hostValue, refusal.guestValue);
        break;
      }
      s.peerName = m.hello.name;
      // The guest greeted on connecting, so this answer comes from the host, and helloSent keeps
      // either side from greeting twice.
      if (!s.helloSent) {
        sendMessage(net::encode(s.ownHello));
        s.helloSent = true;
      }
      s.phase = OnlinePhase::Lobby;
      // (Benchmarks time the way from a link to the select screen by this line.)
      say("net: lobby with %s\n", s.peerName);
      s.local = OnlineChoice{};
      s.remote = OnlineChoice{};
      // With the flag cleared, the next onlineService sends the local choice even if the player
      // has not touched anything.
      s.localSent = false;
      s.hostChoice = OnlineHostChoice{};
      break;
    }
    case net::MsgType::Refuse:
      endSession("rejected", refusalText(m.refuse.why), m.refuse.hostValue, m.refuse.guestValue);
      break;
    case net::MsgType::Choice:
      s.remote = OnlineChoice{m.choice.character, m.choice.level, m.choice.confirmed != 0};
      break;
    case net::MsgType::HostChoice:
      // The host's own settings are the ones that count, so a host ignores this message; a guest
      // replaces its copy whole.
      if (!s.host) s.hostChoice = OnlineHostChoice{m.hostChoice.stage, m.hostChoice.life, m.hostChoice.music};
      break;
    case net::MsgType::Start:
      // A host does not start from this message: it begins its match in onlineStartMatch, right
      // after sending it. Outside the lobby a guest drops it, so a running match is not replaced.
      if (!s.host && s.phase == OnlinePhase::Lobby) {
        s.start = m.start;
        startMatchFromMessage();
      }
      break;
    case net::MsgType::Retry:
      // The vote is just stored; voteStep weighs it against the local vote once the confirmed game
      // shows its menu.
      s.remoteVote = m.retry.yes ? Vote::Yes : Vote::No;
      break;
    case net::MsgType::Probe:
      takeProbe(m.probe);
      break;
    case net::MsgType::Delay:
      // The host's change of delay; a side that hears of it after that pass changes at once.
      if (!s.host && s.session) {
        s.session->changeDelay(m.delay.pass, m.delay.delay);
        std::printf("net: delay %d from pass %u\n", m.delay.delay, m.delay.pass);
        std::fflush(stdout);
      }
      break;
    case net::MsgType::Leave:
      say("net: disconnected\n");
      endSession("disconnected", Text::ReasonLeft);
      break;
    case net::MsgType::Standing:
      s.standing = m.standing;
      // Until this is set, onlineStanding returns null rather than a standing full of defaults.
      s.hasStanding = true;
      // After a rated match the server sends the new rating.
      if (s.matches > 0) say("net: rating %s\n", std::to_string(m.standing.rating));
      break;
    case net::MsgType::Ladder:
      s.ladder = m.ladder;
      break;
    default:
      break;
  }
}

// Services the link once, then drains its events: connecting moves the phase on, a disconnect ends
// or queues the end, and data is decoded and handed to the watcher's or the lobby's handler.
void pumpLink() {
  OnlineSide& s = *g_side;
  if (!s.link) return;
  const std::int64_t now = nowMs();
  s.link->service(now);
  net::LinkEvent event;
  // The phase is tested before every poll because a handled event can end the session; events
  // still waiting are then left unread.
  while (s.phase != OnlinePhase::Ended && s.link->poll(event)) {
    if (event.kind == net::LinkEvent::Connected) {
      // Through a server, the room's maker plays the host's part.
      if (s.room) s.host = s.room->seat() == 0;
      // A viewer takes no part in the greeting, so it goes straight to watching and sends no
      // hello.
      if (s.viewer) {
        s.phase = OnlinePhase::Watching;
        continue;
      }
      s.phase = OnlinePhase::Greeting;
      s.ownHello = helloOf();
      // The guest greets first; the host answers a greeting that fits.
      if (!s.host) {
        sendMessage(net::encode(s.ownHello));
        s.helloSent = true;
      }
      continue;
    }
    if (event.kind == net::LinkEvent::Disconnected) {
      if (s.viewer && s.phase == OnlinePhase::Watching) {
        // What was sent before is still watched; then the session ends.
        s.watchQueue.push_back(WatchItem{WatchItem::End, {}, {0, 0}});
        continue;
      }
      // Losing a link that never came up means nobody answered, so it is reported as a rejection;
      // through a room the server is named as the silent party.
      if (s.phase == OnlinePhase::Connecting) {
        endSession("rejected", s.room ? Text::ReasonNoServer : Text::ReasonNoAnswer);
      } else {
        say("net: disconnected\n");
        // The match frame keeps the replay of a match under way; outside a match there is none.
        const bool inMatch = s.phase == OnlinePhase::Match && s.game && s.game->recordedPasses() > 0;
        endSession("disconnected", inMatch ? Text::ReasonLost : Text::ReasonLostNoMatch);
      }
      continue;
    }
    net::Message m;
    // A packet that does not decode is skipped, and the loop goes on with the next event.
    if (!net::decode(event.data.data(), event.data.size(), m)) continue;
    // A refusal goes to the lobby handler even for a viewer, since that is where the session ends
    // with a reason to show.
    if (s.viewer && m.type != net::MsgType::Refuse)
      takeWatchMessage(m);
    else
      handleLobbyMessage(m);
  }
}

}  // namespace online

namespace {

// Brings the side back to its defaults for a new session. The clock and the computer player's
// settings are carried across, because they are set up apart from any one session.
void resetSide(bool host) {
  OnlineSide& s = *g_side;
  // A session runs on the real clock, even without a window: the other side does.
  if (!s.clock) useRealClock();
  std::int64_t (*clock)() = s.clock;
  std::unique_ptr<CpuPlayer> bot = std::move(s.botPlayer);
  const int botLevel = s.botLevel;
  std::vector<bool> botVotes = std::move(s.botVotes);
  // The session was built on references to the game and the link, so it has to go before both of
  // them.
  s.session.reset();
  s.game.reset();
  s.link.reset();
  s = OnlineSide{};
  s.clock = clock;
  // These were moved out before the assignment above, which would otherwise have destroyed the
  // player and its votes.
  s.botPlayer = std::move(bot);
  s.botLevel = botLevel;
  s.botVotes = std::move(botVotes);
  s.host = host;
  s.ownHello = helloOf();
}

}  // namespace

// Opens a link for a guest to join directly. The side is reset before the port is opened, so even
// a failed call has dropped the former session.
bool onlineHost(std::uint16_t port, net::LinkError& error) {
  resetSide(true);
  OnlineSide& s = *g_side;
  auto link = net::EnetTransport::host(port, g_options.loopbackOnly, error);
  if (!link) return false;
  // Prepared in advance for further callers: once a guest has the place, another machine is told
  // that it is taken.
  link->setRefusalForOthers(net::encode(net::Refuse{net::Refuse::Taken, {}, {}}));
  // A plain pointer to the object that s.link is about to own, kept for calls the Transport
  // interface lacks, such as port(). It has to be cleared whenever the link is destroyed.
  s.enet = link.get();
  s.link = std::move(link);
  s.phase = OnlinePhase::Listening;
  std::printf("net: listening on %u\n", static_cast<unsigned>(s.enet->port()));
  std::fflush(stdout);
  return true;
}

bool onlineMeet(const std::string& host, std::uint16_t port, const std::string& code, bool watch,
                net::LinkError& error) {
  const std::string normal = net::normaliseCode(code);
  // An empty code is accepted for a player but not for a viewer, and one that normalises to
  // nothing is refused for both. The test comes before resetSide, so a mistyped code leaves the
  // present session alone.
  if ((watch || !code.empty()) && normal.empty()) {
    error = {net::LinkError::BadCode, net::kCodeLetters};
    return false;
  }
  resetSide(false);
  OnlineSide& s = *g_side;
  auto link = net::RoomLink::open(host, port, normal, watch ? net::RoomLink::Role::Watch : net::RoomLink::Role::Play,
                                  defaultName(), g_options.loopbackOnly, error);
  if (!link) return false;
  s.room = link.get();
  // Set before any event is polled, as pumpLink uses it to choose between greeting and watching.
  s.viewer = watch;
  s.link = std::move(link);
  s.phase = OnlinePhase::Connecting;
  return true;
}

bool onlineQuick(const std::string& host, std::uint16_t port, net::LinkError& error) {
  // The page has no cryptography library: it cannot prove a key, so it offers no quick match.
  if (!net::identityAvailable()) {
    error = {net::LinkError::Identity, ""};
    return false;
  }
  // The player's key: made on the first quick match, beside the settings.
  const std::string path = g_options.identityPath.empty() ? identityFilePath() : g_options.identityPath;
  net::Identity identity;
  std::string why;
  if (!net::loadOrCreateIdentity(path, identity, why)) {
    // The detailed cause goes to the log, while the error carries the path, which
    // onlineLinkProblem puts into the player's message.
    platformLog("%s", why.c_str());
    error = {net::LinkError::Identity, path};
    return false;
  }
  resetSide(false);
  OnlineSide& s = *g_side;
  auto link = net::RoomLink::open(host, port, "", net::RoomLink::Role::Quick, defaultName(), g_options.loopbackOnly,
                                  error, &identity);
  if (!link) return false;
  s.room = link.get();
  s.quick = true;
  // The start of the wait that onlineWaitedMs measures; it is read from the same clock, which
  // resetSide has made sure exists.
  s.quickSince = nowMs();
  s.link = std::move(link);
  s.phase = OnlinePhase::Connecting;
  return true;
}

bool onlineQuickMatch() { return g_side->quick; }
std::int64_t onlineWaitedMs() { return g_side->quick ? nowMs() - g_side->quickSince : 0; }
const net::Standing* onlineStanding() { return g_side->hasStanding ? &g_side->standing : nullptr; }
const net::Ladder& onlineLadder() { return g_side->ladder; }

std::string onlineRoomCode() { return g_side->room ? g_side->room->code() : std::string(); }
std::string onlineRoomLink() { return g_side->room ? g_side->room->webLink() : std::string(); }
bool onlineViaServer() { return g_side->room != nullptr; }
bool onlineWatching() { return g_side->viewer; }
// Counts queued items, including the end marker that pumpLink adds when the server's link drops.
std::uint32_t onlineWatchBehind() { return static_cast<std::uint32_t>(g_side->watchQueue.size()); }

// Joins as guest. The phase stays at Connecting until pumpLink sees the link come up and sends the
// greeting.
bool onlineJoin(const std::string& host, std::uint16_t port, net::LinkError& error) {
  resetSide(false);
  OnlineSide& s = *g_side;
  auto link = net::EnetTransport::join(host, port, g_options.loopbackOnly, error);
  if (!link) return false;
  s.enet = link.get();
  s.link = std::move(link);
  s.phase = OnlinePhase::Connecting;
  return true;
}

// Takes a link the caller owns and starts in the phase a real host or guest would have, so the
// greeting and lobby run unchanged.
void onlineAttach(net::Transport& link, bool host) {
  resetSide(host);
  OnlineSide& s = *g_side;
  s.link = std::make_unique<BorrowedLink>(link);
  s.phase = host ? OnlinePhase::Listening : OnlinePhase::Connecting;
}

void onlineClose() {
  OnlineSide& s = *g_side;
  if (s.link && s.link->connected()) {
    // The farewell is queued and serviced while the link is still up; after disconnect there would
    // be nothing to carry it.
    sendMessage(net::encode(net::Leave{0}));
    s.link->service(nowMs());
    s.link->disconnect();
  }
  gatherFigures();
  if (s.room) showRoomLink({});
  s.session.reset();
  s.game.reset();
  s.link.reset();
  // Both pointers led into the link destroyed just above, and onlinePort or onlineRoomCode would
  // follow them if they were not null.
  s.enet = nullptr;
  s.room = nullptr;
  s.viewer = false;
  s.watchQueue.clear();
  s.phase = OnlinePhase::Off;
}

OnlinePhase onlinePhase() { return g_side->phase; }
bool onlineIsHost() { return g_side->host; }
// The host is player 0 and the guest player 1, the same numbering beginMatch gives the session.
int onlineLocalPlayer() { return g_side->host ? 0 : 1; }
std::uint16_t onlinePort() { return g_side->enet ? g_side->enet->port() : 0; }
const std::string& onlinePeerName() { return g_side->peerName; }
std::string onlineReason(Language language) {
  const OnlineSide& s = *g_side;
  // Text::Count serves as the mark for no reason and is not a text to look up, so it must be
  // caught before textWith.
  if (s.why == Text::Count) return {};
  return textWith(s.why, language, {s.whyValues[0], s.whyValues[1]});
}

std::string onlineReason() { return onlineReason(gameLanguage); }

std::string onlineLinkProblem(const net::LinkError& error) {
  switch (error.kind) {
    case net::LinkError::None:
      return {};
    case net::LinkError::Library:
      return text(Text::ProblemLibrary);
    case net::LinkError::PortInUse:
      return textWith(Text::ProblemPortInUse, {error.value});
    case net::LinkError::Ipv6:
      return text(Text::ProblemIpv6);
    case net::LinkError::UnknownHost:
      return textWith(Text::ProblemUnknownHost, {error.value});
    case net::LinkError::NotLocal:
      return textWith(Text::ProblemNotLocal, {error.value});
    case net::LinkError::BadAddress:
      return text(Text::ProblemBadAddress);
    case net::LinkError::BadPort:
      return text(Text::ProblemBadPort);
    case net::LinkError::BadCode:
      return textWith(Text::ProblemBadCode, {net::kCodeLetters});
    case net::LinkError::Identity:
      // An empty value comes from onlineQuick when no identity is available at all; otherwise it
      // is the path of the key file that could not be used.
      return error.value.empty() ? text(Text::ProblemNoQuick) : textWith(Text::ProblemIdentity, {error.value});
  }
  return {};
}

void onlineKeepLinkMoving() {
  OnlineSide& s = *g_side;
  // Keeps a connection attempt alive without handling its events; those wait for the next
  // pumpLink, so the phase does not change here.
  if (s.link && (s.phase == OnlinePhase::Connecting || s.phase == OnlinePhase::Listening)) s.link->service(nowMs());
}

// One step outside a match: receive, announce the room, then send what has changed. During a match
// it returns at once, because the session polls the link itself and a second reader would take its
// packets.
void onlineService() {
  OnlineSide& s = *g_side;
  if (s.phase == OnlinePhase::Off || s.phase == OnlinePhase::Ended || s.phase == OnlinePhase::Match) return;
  pumpLink();
  // A negative seat means the server has not placed this side yet; the flag then keeps the room
  // from being announced again on later calls.
  if (s.room && !s.codeAnnounced && s.room->seat() >= 0) {
    s.codeAnnounced = true;
    std::printf("net: room %s seat %d\n", s.room->code().c_str(), s.room->seat());
    const std::string link = s.room->webLink();
    if (!link.empty()) std::printf("net: link %s\n", link.c_str());
    std::fflush(stdout);
    showRoomLink(link);
  }
  if (s.phase == OnlinePhase::Watching) {
    watchBetweenMatches();
    return;
  }
  // The link is measured from the greeting on, for the first match's delay.
  if (s.phase == OnlinePhase::Greeting || s.phase == OnlinePhase::Lobby) sendProbe();
  // pumpLink may have moved the phase on, even into a match, so each step from here tests it anew.
  // Several changes of choice between two calls go out as one message with the latest values.
  if (s.phase == OnlinePhase::Lobby && !s.localSent && s.link) {
    sendMessage(
        net::encode(net::Choice{static_cast<std::uint8_t>(s.local.character), static_cast<std::uint8_t>(s.local.level),
                                s.local.confirmed ? std::uint8_t{1} : std::uint8_t{0}}));
    s.localSent = true;
  }
  if (s.phase == OnlinePhase::Lobby && s.host && !s.hostChoiceSent) {
    sendMessage(net::encode(net::HostChoice{static_cast<std::uint8_t>(s.hostChoice.stage),
                                            static_cast<std::uint8_t>(s.hostChoice.life),
                                            static_cast<std::uint8_t>(s.hostChoice.music)}));
    s.hostChoiceSent = true;
  }
  // Services the link a second time so that what was queued above need not wait for the next call.
  if (s.link) s.link->service(nowMs());
}

void onlineSetChoice(const OnlineChoice& choice) {
  OnlineSide& s = *g_side;
  // Comparing first lets the select screen call this repeatedly with the same choice without
  // sending anything; confirming or taking back a confirmation counts as a change.
  if (choice.character != s.local.character || choice.level != s.local.level || choice.confirmed != s.local.confirmed)
    s.localSent = false;
  s.local = choice;
}

OnlineChoice onlineRemoteChoice() { return g_side->remote; }

void onlineSetHostChoice(const OnlineHostChoice& choice) {
  OnlineSide& s = *g_side;
  // On a guest these settings come from the host's message, so a local call must not overwrite
  // them.
  if (!s.host) return;
  if (choice.stage != s.hostChoice.stage || choice.life != s.hostChoice.life || choice.music != s.hostChoice.music)
    s.hostChoiceSent = false;
  s.hostChoice = choice;
}

OnlineHostChoice onlineHostChoice() { return g_side->hostChoice; }
