/*
 * Runs the rooms of a match server: it admits peers, pairs two players under a code, relays their
 * packets and feeds viewers from the buttons it keeps. A peer starts as New, and received decides
 * by its kind what it may send. Rooms and peers point at each other, so a peer that goes leaves
 * its room first, and a player's leaving closes the room for everyone in it. Calls from the
 * network layer store their time in now_, which refuse and drop use. Those two erase the peer, so
 * a reference to it is dead after them.
 */
#include "net/server/match_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "match/whole_file.h"
#include "net/room_code.h"
#include "net/server/match_server_records.h"

namespace server {

namespace {

// The versus mode's scene number, as replay files name their mode.
constexpr std::int32_t kVersusMode = 3;
// Passes one player's buttons may run ahead of the other's as the server keeps them; a real
// game stalls eight passes (plus its input delay) past the other's last known buttons.
constexpr std::size_t kAheadLimit = 128;
// How often the leases of this server's codes in a shared registry are renewed.
constexpr std::int64_t kRenewMs = kLeaseSeconds * 1000 / 3;

}  // namespace

// Starts with a queue and a ladder of its own, so that queue_ and ladder_ point at something
// before useQuick is called.
MatchServer::MatchServer(const ServerConfig& config, ServerIo& io, Registry& registry, Log& log)
    : config_(config),
      io_(io),
      registry_(registry),
      log_(log),
      random_(std::random_device{}()),
      checker_(config.checkOnThread) {
  // The first draw moves to the upper 32 bits and a second one fills the lower.
  random_ = random_ << 32 ^ std::random_device{}();
  std::string error;
  ownQueue_ = makeLocalQueue();
  ownLadder_ = openFileLadder("", error);
  queue_ = ownQueue_.get();
  ladder_ = ownLadder_.get();
}

// Keeps plain pointers, so both objects must outlive their use here. Nothing is carried over from
// the queue and ladder used before.
void MatchServer::useQuick(QuickQueue& queue, LadderStore& ladder) {
  queue_ = &queue;
  ladder_ = &ladder;
}

MatchServer::~MatchServer() = default;

std::string MatchServer::newCode() {
  // xorshift64*: codes need not be secret, only spread out.
  random_ ^= random_ >> 12;
  random_ ^= random_ << 25;
  random_ ^= random_ >> 27;
  return net::codeFrom(random_ * 2685821657736338717ull);
}

void MatchServer::connected(PeerId id, std::uint32_t protocol, const std::string& from, std::int64_t nowMs) {
  now_ = nowMs;
  // A number the network layer gave again ends what was left of its last peer.
  if (peers_.count(id) != 0) disconnected(id, nowMs);
  auto peer = std::make_unique<Peer>();
  peer->id = id;
  peer->from = from;
  peer->connectedAt = nowMs;
  peer->tokensAt = nowMs;
  peer->tokens = config_.limits.packetsPerSecond;
  peers_[id] = std::move(peer);
  log_.event("connected", {{"peer", from}});
  // The peer is entered in peers_ before its protocol is checked, because refuse looks it up there
  // to answer it and then erases it again.
  if (protocol != net::kProtocolVersion) refuse(id, net::Refuse::Protocol, std::to_string(protocol));
}

// The Site packet goes ahead of the peer's first Room and isn't repeated: a room's maker gets one
// Room when it makes the room and another when the second player joins, and siteSent keeps the
// second from bringing another Site.
void MatchServer::sendRoom(Peer& peer, const net::Room& room) {
  if (!peer.siteSent && config_.web) {
    // Only a server with a web folder says so: to the others' players nothing changes.
    peer.siteSent = true;
    const auto site = net::encode(net::Site{1, config_.secure ? std::uint8_t{1} : std::uint8_t{0}});
    io_.send(peer.id, site.data(), site.size(), true);
  }
  const auto packet = net::encode(room);
  io_.send(peer.id, packet.data(), packet.size(), true);
}

// Sends the reason, then undoes what the peer had: its wait, its room, its connection and its
// entry. The close is the deferred kind, so that the packet queued before it can still leave. why
// indexes kWhy, so the order of those texts must follow the values of net::Refuse::Why. An unknown
// id is ignored.
void MatchServer::refuse(PeerId id, net::Refuse::Why why, const std::string& value) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  static const char* const kWhy[] = {"",          "protocol",    "version",  "rules",    "taken",    "no-room",
                                     "room-full", "server-full", "bad-code", "identity", "bad-name", "queue-full"};
  log_.event("refused", {{"peer", it->second->from}, {"why", kWhy[why]}});
  ++counts_.refused;
  const std::string mine = why == net::Refuse::Protocol ? std::to_string(net::kProtocolVersion) : std::string();
  // The server's values stand where the host's would, the caller's where the guest's would; a
  // refused room names its code first.
  const std::string theirs = net::cleanText(value, net::kMaxText);
  const auto packet =
      net::encode(why == net::Refuse::Protocol ? net::Refuse{why, mine, theirs} : net::Refuse{why, theirs, {}});
  io_.send(id, packet.data(), packet.size(), true);
  stopWaiting(*it->second);
  if (it->second->room) leaveRoom(*it->second, now_);
  io_.close(id, false);
  peers_.erase(it);
}

// Unlike refuse, this tells the peer nothing and closes at once. The room is left before the entry
// is erased, since the room holds a pointer to the Peer.
void MatchServer::drop(PeerId id, const char* why) {
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  log_.event("dropped", {{"peer", it->second->from}, {"why", why}});
  ++counts_.dropped;
  stopWaiting(*it->second);
  if (it->second->room) leaveRoom(*it->second, now_);
  io_.close(id, true);
  peers_.erase(it);
}

// The connection is already over, so there is no close here. An id that drop or refuse has erased
// isn't found, and nothing happens.
void MatchServer::disconnected(PeerId id, std::int64_t nowMs) {
  now_ = nowMs;
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  log_.event("disconnected", {{"peer", it->second->from}});
  stopWaiting(*it->second);
  if (it->second->room) leaveRoom(*it->second, nowMs);
  peers_.erase(it);
}

void MatchServer::misbehaved(PeerId id, const char* why, std::int64_t nowMs) {
  now_ = nowMs;
  drop(id, why);
}

void MatchServer::received(PeerId id, const std::uint8_t* data, std::size_t size, bool reliable, std::int64_t nowMs) {
  now_ = nowMs;
  auto it = peers_.find(id);
  if (it == peers_.end()) return;
  Peer& peer = *it->second;
  // Packets per second, as a bucket that fills at the limit and holds a second's worth.
  const double rate = config_.limits.packetsPerSecond;
  // With a limit of 240, a peer silent for 500 ms gets 120 tokens back, up to 240 in all. From a
  // full bucket 240 packets in the same millisecond pass, and the 241st leaves -1 and drops the
  // peer. The token is taken before the size and contents are looked at, so bad packets count too.
  peer.tokens = std::min(rate, peer.tokens + rate * static_cast<double>(nowMs - peer.tokensAt) / 1000.0);
  peer.tokensAt = nowMs;
  peer.tokens -= 1.0;
  if (peer.tokens < 0.0) return drop(id, "flood");
  if (size > net::kMaxPacket) return drop(id, "oversized");
  net::Message m;
  if (!net::decode(data, size, m)) return drop(id, "garbage");
  switch (peer.kind) {
    case Peer::New:
      // An Identify counts only after a challenge. Without one it falls through to the next line
      // and drops the peer, as does a Meet from a peer already marked quick.
      if (m.type == net::MsgType::Identify && peer.challenged) return identify(peer, m.identify, nowMs);
      if (m.type != net::MsgType::Meet || peer.quick) return drop(id, "not-in-a-room");
      meet(peer, m.meet, nowMs);
      return;
    case Peer::Waiting:
      // A waiting player may only cancel.
      if (m.type != net::MsgType::Leave) return drop(id, "waiting-sent");
      log_.event("quick-cancelled", {{"peer", peer.from}});
      stopWaiting(peer);
      io_.close(id, false);
      peers_.erase(it);
      return;
    case Peer::Viewer:
      // A viewer may only say that it leaves.
      if (m.type != net::MsgType::Leave) return drop(id, "viewer-sent");
      // Nothing is undone here: the viewer stays on the room's list until its connection ends or
      // the room closes.
      return;
    case Peer::Player:
      relay(peer, m, data, size, reliable, nowMs);
      return;
  }
}

// Splits where at its last colon: HOST:7733 gives the host HOST and the port 7733. Without a
// colon, or with a port outside 1 to 65535, it returns false with nothing sent, and the caller
// still has a live peer to refuse. On true the peer has been erased.
bool MatchServer::redirect(Peer& peer, const std::string& code, const std::string& where) {
  const std::size_t colon = where.rfind(':');
  const long port = colon == std::string::npos ? 0 : std::strtol(where.c_str() + colon + 1, nullptr, 10);
  if (port <= 0 || port > 65535) return false;
  log_.event("redirected", {{"peer", peer.from}, {"code", code}, {"to", where}});
  const auto packet = net::encode(net::Redirect{where.substr(0, colon), static_cast<std::uint16_t>(port)});
  io_.send(peer.id, packet.data(), packet.size(), true);
  io_.close(peer.id, false);
  peers_.erase(peer.id);
  return true;
}

// Finds the room for a code or makes it. A player's code that isn't held yet makes a room under
// that code, no code makes one under a new code, and a viewer never makes one. This server's rooms
// are searched before the registry is asked. Each refusal and redirect returns at once, because
// peer is gone after it.
void MatchServer::meet(Peer& peer, const net::Meet& m, std::int64_t nowMs) {
  if (m.role == net::Meet::Quick) return quickMeet(peer, m);
  peer.name = m.name;
  std::string code;
  if (!m.code.empty()) {
    code = net::normaliseCode(m.code);
    // A code must arrive in its normal form: one that normaliseCode would change is refused, not
    // corrected.
    if (code.empty() || code != m.code) return refuse(peer.id, net::Refuse::BadCode, m.code);
  } else if (m.role == net::Meet::Watch) {
    return refuse(peer.id, net::Refuse::BadCode);
  }
  Room* room = nullptr;
  if (!code.empty()) {
    const auto found = rooms_.find(code);
    if (found != rooms_.end()) room = found->second.get();
  }
  if (!room) {
    std::string where;
    if (!code.empty() && registry_.findElsewhere(code, where)) {
      // Held by another server: the caller is handed its address.
      if (!redirect(peer, code, where)) refuse(peer.id, net::Refuse::NoRoom, code);
      return;
    }
    if (m.role == net::Meet::Watch) return refuse(peer.id, net::Refuse::NoRoom, code);
    // Tested before the claim, so that a full server doesn't take a code in the registry for a
    // room it won't make.
    if (rooms_.size() >= static_cast<std::size_t>(config_.limits.maxRooms))
      return refuse(peer.id, net::Refuse::ServerFull);
    if (code.empty()) {
      room = makeRoom(peer, nowMs);
      // On null, makeRoom has already refused the peer, and nothing may be sent to it.
      if (room) {
        sendRoom(peer, net::Room{room->code, 0, 0});
      }
      return;
    }
    // findElsewhere found nothing, but another server can take the code before this call, so the
    // claim's answer decides.
    switch (registry_.claim(code, where)) {
      case Registry::Claim::Ours:
        break;
      case Registry::Claim::Elsewhere: {
        // Made on another server a moment ago.
        if (!redirect(peer, code, where)) refuse(peer.id, net::Refuse::ServerFull);
        return;
      }
      case Registry::Claim::Failed:
        return refuse(peer.id, net::Refuse::ServerFull);
    }
    auto made = std::make_unique<Room>();
    made->code = code;
    made->madeAt = nowMs;
    made->players[0] = &peer;
    room = made.get();
    rooms_[code] = std::move(made);
    ++counts_.rooms;
    peer.kind = Peer::Player;
    peer.room = room;
    peer.seat = 0;
    log_.event("room-made", {{"code", code}, {"peer", peer.from}, {"name", peer.name}});
    sendRoom(peer, net::Room{code, 0, 0});
    return;
  }
  if (m.role == net::Meet::Watch) {
    if (room->viewers.size() >= static_cast<std::size_t>(config_.limits.maxViewersPerRoom))
      return refuse(peer.id, net::Refuse::ServerFull);
    peer.kind = Peer::Viewer;
    peer.room = room;
    peer.seat = 2;
    room->viewers.push_back(&peer);
    log_.event("watching", {{"code", code}, {"peer", peer.from}, {"viewers", std::to_string(room->viewers.size())}});
    // The Room packet goes first, then serveViewers catches the viewer up: one that joins during a
    // match gets its Start and the confirmed passes from pass 0, as far as its connection keeps
    // up. The rest follows from later calls.
    sendRoom(peer, net::Room{code, 2, room->paired ? std::uint8_t{1} : std::uint8_t{0}});
    serveViewers(*room, false);
    return;
  }
  if (room->players[1] || !room->players[0]) return refuse(peer.id, net::Refuse::RoomFull, code);
  room->players[1] = &peer;
  room->paired = true;
  peer.kind = Peer::Player;
  peer.room = room;
  peer.seat = 1;
  log_.event("room-joined", {{"code", code}, {"peer", peer.from}, {"name", peer.name}});
  for (int seat = 0; seat < 2; ++seat) {
    sendRoom(*room->players[seat], net::Room{code, static_cast<std::uint8_t>(seat), 1});
  }
}

// Returns null when it has refused the maker, whose Peer is then erased. Otherwise the maker sits
// in seat 0, and the caller still has to send it its Room. After 64 candidates without a
// successful claim it gives up.
MatchServer::Room* MatchServer::makeRoom(Peer& maker, std::int64_t nowMs) {
  if (rooms_.size() >= static_cast<std::size_t>(config_.limits.maxRooms)) {
    refuse(maker.id, net::Refuse::ServerFull);
    return nullptr;
  }
  // A new code that neither this server nor the registry knows.
  std::string code;
  for (int attempt = 0; attempt < 64 && code.empty(); ++attempt) {
    std::string candidate = newCode();
    std::string where;
    // The local test comes first, so that a code in use here isn't claimed again and rooms_[code]
    // below can't replace a live room.
    if (rooms_.count(candidate) == 0 && registry_.claim(candidate, where) == Registry::Claim::Ours)
      code = std::move(candidate);
  }
  if (code.empty()) {
    refuse(maker.id, net::Refuse::ServerFull);
    return nullptr;
  }
  auto made = std::make_unique<Room>();
  made->code = code;
  made->madeAt = nowMs;
  made->players[0] = &maker;
  Room* room = made.get();
  rooms_[code] = std::move(made);
  ++counts_.rooms;
  maker.kind = Peer::Player;
  maker.room = room;
  maker.seat = 0;
  log_.event("room-made", {{"code", code}, {"peer", maker.from}, {"name", maker.name}});
  return room;
}

// Works in two steps. The first switch drops a player that sends a type it may not send or uses
// the wrong channel, even while it is alone in the room. The second takes what the server keeps
// for itself, after which the same bytes go on to the other player. A Record stops here and isn't
// passed on.
void MatchServer::relay(Peer& peer, const net::Message& m, const std::uint8_t* data, std::size_t size, bool reliable,
                        std::int64_t nowMs) {
  Room& room = *peer.room;
  const int seat = peer.seat;
  switch (m.type) {
    case net::MsgType::Meet:
    case net::MsgType::Room:
    case net::MsgType::Redirect:
    case net::MsgType::Watch:
      return drop(peer.id, "not-a-players-message");
    case net::MsgType::Start:
    case net::MsgType::HostChoice:
    case net::MsgType::Delay:
      // The host's part is the room maker's alone.
      if (seat != 0) return drop(peer.id, "not-the-host");
      if (!reliable) return drop(peer.id, "message-on-wrong-channel");
      break;
    case net::MsgType::Inputs:
      if (reliable) return drop(peer.id, "inputs-on-wrong-channel");
      break;
    case net::MsgType::Probe:
      // Measuring the link: relayed as it came, unreliable like the buttons.
      if (reliable) return drop(peer.id, "probe-on-wrong-channel");
      break;
    default:
      if (!reliable) return drop(peer.id, "message-on-wrong-channel");
      break;
  }
  // Before the second player arrives there is nobody to talk to.
  if (!room.paired) return;
  Peer* other = room.players[1 - seat];
  switch (m.type) {
    case net::MsgType::Record:
      takeRecord(room, seat, m.record, nowMs);
      return;
    case net::MsgType::Inputs:
      // Buttons outside a match (the host's first ones, ahead of a Start that was resent) are
      // not passed on: the host sends them again until the guest acknowledges them.
      if (!room.running) return;
      takeInputs(room, seat, m.inputs);
      break;
    case net::MsgType::Start:
      startMatch(room, m.start, data, size, nowMs);
      break;
    case net::MsgType::Forfeit:
      // The first forfeit stands: a later one is still passed on but changes nothing here.
      if (room.running && room.forfeitBy < 0) room.forfeitBy = seat;
      break;
    case net::MsgType::Desync:
      if (room.running) room.desync = true;
      break;
    default:
      break;
  }
  if (other) io_.send(other->id, data, size, reliable);
  // New buttons can raise the confirmed count, so viewers are served now and don't wait for the
  // next tick.
  if (m.type == net::MsgType::Inputs && !room.viewers.empty()) serveViewers(room, false);
}

// Appends only the next unknown pass, so the list never has a gap. With 100 passes known, a packet
// from pass 95 with ten entries skips 95 to 99 and adds 100 to 104, while one that starts at 102
// adds nothing. If the other player has 50 passes, no pass from 178 on (50 + 128) is taken. The
// pass is counted in 64 bits, so that a high first can't wrap round.
void MatchServer::takeInputs(Room& room, int seat, const net::Inputs& m) {
  std::vector<net::PassBits>& known = room.known[seat];
  const std::size_t limit = std::min<std::size_t>(config_.limits.maxPasses, room.known[1 - seat].size() + kAheadLimit);
  for (std::size_t i = 0; i < m.bits.size(); ++i) {
    const std::uint64_t pass = static_cast<std::uint64_t>(m.first) + i;
    if (pass < known.size()) continue;
    if (pass != known.size() || pass >= limit) break;
    known.push_back(m.bits[i]);
  }
}

// Builds one player's recording from pieces, each of which must begin exactly where the last one
// ended: after 300 passes only a piece with first 300 is taken. A piece that would go beyond
// maxPasses is ignored whole. Once end is set nothing more is added, and the match ends when both
// players have set theirs.
void MatchServer::takeRecord(Room& room, int seat, const net::Record& m, std::int64_t nowMs) {
  if (!room.running || m.match != room.start.match) return;  // an earlier match's, late
  RecordFeed& feed = room.records[seat];
  replay::Recording& r = feed.recording;
  if (feed.end != 0 || m.first != r.passes()) return;
  if (r.passes() + m.held.size() > config_.limits.maxPasses) return;
  r.held.insert(r.held.end(), m.held.begin(), m.held.end());
  for (const auto& s : m.seeds) {
    if (r.seeds.size() >= config_.limits.maxPasses) break;
    r.seeds.push_back({s.pass, s.value});
  }
  for (const auto& c : m.checks) r.checks.push_back({c.pass, c.value});
  for (int i = 0; i < 2; ++i) {
    r.finalScore[i] = m.finalScore[i];
    r.finalLife[i] = m.finalLife[i];
  }
  // A piece without buttons, such as one that only brings the end, leaves the last check as it
  // was.
  if (!m.held.empty()) feed.lastCheck = m.lastCheck;
  feed.end = m.end;
  if (room.records[0].end != 0 && room.records[1].end != 0) endMatch(room, "played", nowMs);
}

// Viewers are brought up to date before known is cleared, since the passes they still lack would
// be lost. serial is the room's own count, not the match number in the packet, so viewers start
// over even if a number is repeated. The packet is kept as it came, for viewers who join later.
void MatchServer::startMatch(Room& room, const net::Start& start, const std::uint8_t* data, std::size_t size,
                             std::int64_t nowMs) {
  if (room.running) endMatch(room, "restarted", nowMs);
  // Viewers get the last match's confirmed passes before the new match's start.
  serveViewers(room, true);
  room.serial += 1;
  room.running = true;
  room.startedAt = nowMs;
  room.start = start;
  room.startPacket.assign(data, data + size);
  for (int i = 0; i < 2; ++i) {
    room.known[i].clear();
    room.records[i] = RecordFeed{};
    // Both recordings get the same setup, so endMatch can take either one as the replay. Life
    // starts at its maximum, and both boards get the same seed.
    replay::Setup& s = room.records[i].recording.setup;
    s.mode = kVersusMode;
    for (int p = 0; p < 2; ++p) {
      s.difficulty[p] = start.level[p];
      s.character[p] = start.character[p];
      s.lifeMax[p] = static_cast<std::int32_t>(start.lifeMax);
      s.life[p] = static_cast<std::int32_t>(start.lifeMax);
      s.seed[p] = static_cast<std::int32_t>(start.boardSeed);
    }
    s.musicPair = start.music;
  }
  ++counts_.matches;
  log_.event("match-started", {{"code", room.code},
                               {"match", std::to_string(start.match)},
                               {"life", std::to_string(start.lifeMax)},
                               {"viewers", std::to_string(room.viewers.size())}});
  serveViewers(room, false);
}

// Does its work once per match: a second call finds running false and returns. The known buttons
// and the Start packet are left in place, so that viewers can still be served after it.
void MatchServer::endMatch(Room& room, const char* how, std::int64_t nowMs) {
  if (!room.running) return;
  // A rematch in the same room has a serial of 2 or more and isn't rated here.
  if (room.rated && !room.ratingSent && room.serial == 1) rateMatch(room);
  room.running = false;
  const replay::Recording& a = room.records[0].recording;
  const replay::Recording& b = room.records[1].recording;
  // The replay is what both players confirmed alike: the longer one where one is the other's
  // beginning (a player that left sent less), cut to where they part otherwise.
  const bool aLonger = a.passes() >= b.passes();
  const RecordFeed& longer = aLonger ? room.records[0] : room.records[1];
  const RecordFeed& shorter = aLonger ? room.records[1] : room.records[0];
  std::size_t same = 0;
  const std::size_t common = shorter.recording.passes();
  while (same < common && longer.recording.held[same] == shorter.recording.held[same]) ++same;
  const bool agree = same == common;
  // Say one player recorded 300 passes and the other 280. If those 280 are alike, all 300 are
  // kept. If they first part at pass 120, passes 0 to 119 are kept with the seeds and checks that
  // belong to them, and the replay is marked unfinished.
  replay::Recording r = agree ? longer.recording : shorter.recording;
  std::uint32_t lastCheck = agree ? longer.lastCheck : shorter.lastCheck;
  if (!agree) {
    r.held.resize(same);
    std::erase_if(r.seeds, [&](const replay::SeedEvent& e) { return e.pass >= same; });
    std::erase_if(r.checks, [&](const replay::Check& c) { return c.pass >= same; });
    lastCheck = r.checks.empty() ? 0 : r.checks.back().value;
  }
  const bool playedOut = room.records[0].end == 1 && room.records[1].end == 1 && agree;
  r.unfinished = !playedOut;
  // A replay with passes ends in a check on its last one, pass 299 of 300. The test for an empty
  // recording comes first, because passes() - 1 has no meaning there.
  if (r.passes() > 0 && (r.checks.empty() || r.checks.back().pass != r.passes() - 1))
    r.checks.push_back({r.passes() - 1, lastCheck});
  std::string file = "-";
  if (!config_.replaysDir.empty() && r.passes() > 0) {
    // The name is the server's own: the time and a number, nothing a peer sent.
    std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    char name[64];
    // serial_ keeps the names of two matches that end in the same second apart. It counts up even
    // if the write then fails.
    std::snprintf(name, sizeof name, "%s-%06llu-versus-server.kbr", stamp, static_cast<unsigned long long>(++serial_));
    const std::string path = (std::filesystem::path(config_.replaysDir) / name).string();
    const std::vector<std::uint8_t> bytes = replay::encode(r);
    if (writeFileWhole(path, bytes.data(), bytes.size())) {
      file = path;
      ++counts_.replays;
    } else {
      log_.event("replay-not-written", {{"code", room.code}, {"path", path}});
    }
  }
  // The caller's how is logged only for a match played to its end; one stopped by a leaving player
  // or a new Start appears as cut-short, or as records-differ when the recordings part.
  log_.event("match-ended", {{"code", room.code},
                             {"match", std::to_string(room.start.match)},
                             {"how", playedOut ? how : (agree ? "cut-short" : "records-differ")},
                             {"passes", std::to_string(r.passes())},
                             {"seconds", std::to_string((nowMs - room.startedAt) / 1000)},
                             {"replay", file}});
}

// Each viewer has its own place in the match, so a slow one doesn't hold up the others. Without
// all, a viewer whose connection is backed up is left where it is and goes on from viewedPass at a
// later call. With all, the backlog is ignored, because the room is about to close or its buttons
// to be cleared. Before the first match there is no Start packet to send, hence the test of
// serial.
void MatchServer::serveViewers(Room& room, bool all) {
  if (room.viewers.empty() || room.serial == 0) return;
  const std::uint32_t confirmed = room.confirmed();
  for (Peer* v : room.viewers) {
    if (v->viewedMatch != room.serial) {
      if (!all && io_.backedUp(v->id)) continue;
      v->viewedMatch = room.serial;
      v->viewedPass = 0;
      io_.send(v->id, room.startPacket.data(), room.startPacket.size(), true);
    }
    while (v->viewedPass < confirmed && (all || !io_.backedUp(v->id))) {
      net::Watch w;
      // Both players' buttons are copied from the same range, so confirmed must not exceed the
      // length of either list.
      w.first = v->viewedPass;
      const std::uint32_t n = std::min<std::uint32_t>(confirmed - v->viewedPass, net::kMaxInputsPerPacket);
      for (int p = 0; p < 2; ++p)
        w.bits[p].assign(room.known[p].begin() + w.first, room.known[p].begin() + w.first + n);
      const auto packet = net::encode(w);
      io_.send(v->id, packet.data(), packet.size(), true);
      v->viewedPass += n;
    }
  }
}

// A viewer is just taken off the list, while a player takes the whole room down. After that call
// the room no longer exists.
void MatchServer::leaveRoom(Peer& peer, std::int64_t nowMs) {
  Room* room = peer.room;
  peer.room = nullptr;
  if (!room) return;
  if (peer.kind == Peer::Viewer) {
    std::erase(room->viewers, &peer);
    return;
  }
  if (room->leftFirst < 0) room->leftFirst = peer.seat;
  // The seat is emptied before closeRoom, which closes and erases the players it still finds
  // seated. This Peer must survive it, since the caller goes on to erase it.
  room->players[peer.seat] = nullptr;
  closeRoom(*room, nowMs);
}

// The match is ended and the viewers are served while the room is still whole. Peers are erased
// here directly and not through leaveRoom, which would change the viewer list during the loop or
// close the room again. Both room and its code are gone when this returns.
void MatchServer::closeRoom(Room& room, std::int64_t nowMs) {
  endMatch(room, "left", nowMs);
  // Viewers get the rest of what was confirmed, then hear that the room closed.
  serveViewers(room, true);
  const auto leave = net::encode(net::Leave{0});
  for (Peer* v : room.viewers) {
    io_.send(v->id, leave.data(), leave.size(), true);
    io_.close(v->id, false);
    peers_.erase(v->id);
  }
  room.viewers.clear();
  // The player still in the room is let go as a direct peer would be: it hears the connection end.
  for (Peer*& p : room.players) {
    if (!p) continue;
    p->room = nullptr;
    io_.close(p->id, false);
    peers_.erase(p->id);
    p = nullptr;
  }
  registry_.release(room.code);
  log_.event("room-closed", {{"code", room.code}, {"seconds", std::to_string((nowMs - room.madeAt) / 1000)}});
  // Copied because room.code is destroyed together with the room by the erase.
  const std::string code = room.code;
  rooms_.erase(code);
}

void MatchServer::tick(std::int64_t nowMs) {
  now_ = nowMs;
  for (const CheckResult& result : checker_.take()) applyRatings(result);
  quickTick(nowMs);
  // Collected first, because drop erases from peers_ and would upset the loop over it.
  std::vector<PeerId> late;
  for (const auto& [id, peer] : peers_)
    if (peer->kind == Peer::New && nowMs - peer->connectedAt > config_.limits.meetWithinMs) late.push_back(id);
  for (const PeerId id : late) drop(id, "no-meet");
  // Picks up the viewers that were backed up when the buttons came in.
  for (auto& [code, room] : rooms_)
    if (!room->viewers.empty()) serveViewers(*room, false);
  if (nowMs - lastRefresh_ >= kRenewMs) {
    // Renewing at a third of the lease leaves time for another try before it runs out if one
    // renewal fails.
    lastRefresh_ = nowMs;
    std::vector<std::string> codes;
    codes.reserve(rooms_.size());
    for (const auto& [code, room] : rooms_) codes.push_back(code);
    if (!codes.empty()) registry_.renew(codes);
  }
}

// The rooms go first, because ending their matches can still bring work for the checker; only then
// is it drained. Without a worker thread drain does nothing, and take runs the waiting checks
// itself. The peers left at the end belong to no room, so closing them is enough.
void MatchServer::shutDown(std::int64_t nowMs) {
  now_ = nowMs;
  while (!rooms_.empty()) closeRoom(*rooms_.begin()->second, nowMs);
  // The matches already over are still rated.
  checker_.drain();
  for (const CheckResult& result : checker_.take()) applyRatings(result);
  for (auto& [id, peer] : peers_) io_.close(id, false);
  peers_.clear();
}

}  // namespace server
