// The match server's quick matches: a player proves its key by signing a fresh challenge, waits
// in the queue, is paired with a player of similar rating, and the first match of the room the
// pair meets in is rated from the server's own playback of the buttons it relayed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "net/identity.h"
#include "net/room_code.h"
#include "net/server/match_server.h"
#include "net/server/match_server_records.h"

namespace server {

namespace {

// The address part of a peer's "ADDRESS:PORT" (or "[v6]:PORT").
std::string hostOf(const std::string& from) {
  // The last colon is the one before the port, since a v6 address has colons of its own:
  // "[::1]:4000" gives "[::1]".
  const std::size_t colon = from.rfind(':');
  return colon == std::string::npos ? from : from.substr(0, colon);
}

// Zero and below become 0, because the result is unsigned and a negative value would wrap to a
// huge one.
std::uint32_t rounded(double v) { return v <= 0.0 ? 0u : static_cast<std::uint32_t>(std::lround(v)); }

}  // namespace

// Names the loser as 1 or 2, or 0 when nobody can be blamed. The order of the tests matters: a
// desync voids the match whatever else happened, and a forfeit outweighs missing input, which
// outweighs who left first. Seats count from 0, so a forfeit by seat 1 gives loser 2.
Decision decideUnfinished(bool desync, int forfeitBy, std::size_t known1, std::size_t known2, int leftFirst,
                          std::size_t gap) {
  if (desync) return {0, "desync"};
  if (forfeitBy == 0 || forfeitBy == 1) return {forfeitBy + 1, "forfeit"};
  // The side whose known input falls more than the gap behind loses. With a gap of 60, 100 against
  // 200 makes player 1 the loser, while 140 against 200 does not. Adding to the smaller side
  // avoids an unsigned subtraction that could wrap.
  if (known1 + gap < known2) return {1, "stopped-sending"};
  if (known2 + gap < known1) return {2, "stopped-sending"};
  if (leftFirst == 0 || leftFirst == 1) return {leftFirst + 1, "left"};
  return {0, "unfinished"};
}

void MatchServer::quickMeet(Peer& peer, const net::Meet& m) {
  if (!net::validName(m.name)) return refuse(peer.id, net::Refuse::BadName);
  if (!m.code.empty()) {
    // Sent here by a pairing made on another server.
    const std::string code = net::normaliseCode(m.code);
    // Only a code already in its normal form is accepted, as identify() looks the room up by this
    // exact text.
    if (code.empty() || code != m.code) return refuse(peer.id, net::Refuse::BadCode, m.code);
    peer.pairedCode = code;
  } else {
    const std::string host = hostOf(peer.from);
    int fromHere = 0;
    for (const auto& [id, other] : peers_)
      if (other->kind == Peer::Waiting && hostOf(other->from) == host) ++fromHere;
    // The first limit counts players waiting on this server from one address. The second uses the
    // size of the whole queue, so servers sharing a queue count each other's players too.
    if (fromHere >= config_.limits.quickPerAddress ||
        queue_->size() >= static_cast<std::size_t>(config_.limits.maxWaiting))
      return refuse(peer.id, net::Refuse::QueueFull);
  }
  peer.name = m.name;
  peer.quick = true;
  peer.challenged = true;
  peer.challenge = net::newChallenge();
  const auto packet = net::encode(net::Challenge{peer.challenge});
  io_.send(peer.id, packet.data(), packet.size(), true);
}

void MatchServer::identify(Peer& peer, const net::Identify& m, std::int64_t nowMs) {
  // Each challenge is answered once: a signature of an earlier one proves nothing.
  peer.challenged = false;
  if (!net::verifyChallenge(m.key, peer.challenge, net::kQuickPurpose, m.signature))
    return refuse(peer.id, net::Refuse::Identity);
  // The key is stored only once the signature has passed, so the steps below can rely on the
  // player holding it.
  peer.key = net::keyText(m.key);
  // A key may wait only once on this server. The same key waiting on another server is not seen
  // here; quickTick() refuses to pair a key with itself.
  for (const auto& [id, other] : peers_)
    if (other.get() != &peer && other->key == peer.key && other->kind == Peer::Waiting)
      return refuse(peer.id, net::Refuse::QueueFull);
  // For an unknown key get() leaves a default standing, which needs only the name.
  if (!ladder_->get(peer.key, peer.standing)) peer.standing.name = peer.name;
  log_.event("identified", {{"peer", peer.from}, {"key", peer.key.substr(0, 16)}, {"name", peer.name}});
  sendStanding(peer, 0);
  if (!peer.pairedCode.empty()) {
    // The partner's seat in a room made for this key.
    const auto found = rooms_.find(peer.pairedCode);
    Room* room = found == rooms_.end() ? nullptr : found->second.get();
    // Knowing the code is not enough: the first player must still be there, the second seat free,
    // and the key the one pairUp() reserved it for.
    if (!room || !room->rated || room->players[1] || !room->players[0] || room->keys[1] != peer.key)
      return refuse(peer.id, net::Refuse::NoRoom, peer.pairedCode);
    room->players[1] = &peer;
    room->names[1] = peer.name;
    // Keeps quickTick() from closing the room as one whose partner never came.
    room->paired = true;
    peer.kind = Peer::Player;
    peer.room = room;
    peer.seat = 1;
    log_.event("room-joined", {{"code", room->code}, {"peer", peer.from}, {"name", peer.name}});
    for (int seat = 0; seat < 2; ++seat) {
      sendRoom(*room->players[seat], net::Room{room->code, static_cast<std::uint8_t>(seat), 1});
    }
    return;
  }
  peer.kind = Peer::Waiting;
  // The entry is kept on the peer because removing or claiming it later needs the same values. It
  // must not change while the player waits, even if the standing does.
  peer.entry = QueueEntry{config_.address, peer.id, peer.key, peer.standing.rating.rating, nowMs};
  queue_->add(peer.entry);
  log_.event("quick-waiting", {{"peer", peer.from}, {"rating", std::to_string(rounded(peer.standing.rating.rating))}});
}

// Sends two packets, the player's own standing and then the top of the ladder. The standing comes
// from the peer, so it must be up to date before the call, while rank and player count are asked
// of the ladder. The change is 0 when no match has just been rated.
void MatchServer::sendStanding(Peer& peer, std::int32_t change) {
  net::Standing s;
  s.rating = rounded(peer.standing.rating.rating);
  s.deviation = rounded(peer.standing.rating.deviation);
  s.games = peer.standing.games;
  s.rank = ladder_->rankOf(peer.key);
  s.players = ladder_->players();
  s.change = change;
  const auto standing = net::encode(s);
  io_.send(peer.id, standing.data(), standing.size(), true);
  net::Ladder ladder;
  for (const auto& [key, p] : ladder_->top(net::kLadderLines))
    ladder.lines.push_back({p.name.empty() ? std::string("?") : p.name, rounded(p.rating.rating), p.games});
  const auto top = net::encode(ladder);
  io_.send(peer.id, top.data(), top.size(), true);
}

void MatchServer::stopWaiting(Peer& peer) {
  // Makes a repeated call harmless, and leaves alone a player who already has a seat.
  if (peer.kind != Peer::Waiting) return;
  queue_->remove(peer.entry);
  peer.kind = Peer::New;
}

void MatchServer::quickTick(std::int64_t nowMs) {
  // Pairings other servers made for players waiting here: they are sent where to meet.
  for (const QuickQueue::Pairing& p : queue_->pairedHere()) {
    const auto it = peers_.find(p.peer);
    // The player may have left since the pairing was made. The pairing is then dropped, and the
    // room on the other server is closed when its partner time runs out.
    if (it == peers_.end() || it->second->kind != Peer::Waiting) continue;
    const std::size_t colon = p.where.rfind(':');
    const long port = colon == std::string::npos ? 0 : std::strtol(p.where.c_str() + colon + 1, nullptr, 10);
    // A missing colon gives port 0 and stops here, before the address is cut at that colon.
    if (port <= 0 || port > 65535) continue;
    Peer& peer = *it->second;
    log_.event("quick-sent", {{"peer", peer.from}, {"code", p.code}, {"to", p.where}});
    const auto packet = net::encode(net::Paired{p.where.substr(0, colon), static_cast<std::uint16_t>(port), p.code});
    io_.send(peer.id, packet.data(), packet.size(), true);
    // The claim has already taken this player out of the queue, so only the state changes here.
    // The erase comes last because peer refers to the object it destroys.
    peer.kind = Peer::New;
    io_.close(peer.id, false);
    peers_.erase(it);
  }
  // The longest waiting first: each looks for the nearest rating both windows allow.
  std::vector<Peer*> waiting;
  for (const auto& [id, peer] : peers_)
    if (peer->kind == Peer::Waiting) waiting.push_back(peer.get());
  std::sort(waiting.begin(), waiting.end(), [](const Peer* a, const Peer* b) {
    return a->entry.since != b->entry.since ? a->entry.since < b->entry.since : a->id < b->id;
  });
  for (Peer* peer : waiting) {
    if (peer->kind != Peer::Waiting) continue;  // paired with someone earlier in this pass
    const QueueEntry& own = peer->entry;
    const double window = pairingWindow(nowMs - own.since);
    // The search applies only this player's window, and the other's is tested below. After 40 s
    // this player allows 500, but one who has waited 5 s allows 150, so a difference of 300 is
    // refused for now.
    for (const QueueEntry& other : queue_->near(own.rating, window, 8)) {
      // The search returns the player's own entry as well.
      if ((other.peer == own.peer && other.server == own.server) || other.key == own.key) continue;
      if (other.server == config_.address) {
        // A player of this server must still be waiting here with that key.
        const auto here = peers_.find(other.peer);
        if (here == peers_.end() || here->second->kind != Peer::Waiting || here->second->key != other.key) continue;
      }
      if (std::fabs(other.rating - own.rating) > pairingWindow(nowMs - other.since)) continue;
      // Another server sharing the queue may have taken either player since the search, so a
      // failed claim moves on to the next candidate. Nothing is changed for either player before
      // the claim succeeds.
      if (!queue_->claimPair(own, other)) continue;
      pairUp(*peer, other, nowMs);
      break;
    }
  }
  // A room made for a partner from another server that never came.
  std::vector<Room*> abandoned;
  // Rooms are gathered first so that this loop is over before any of them is closed.
  for (const auto& [code, room] : rooms_)
    if (room->rated && !room->paired && nowMs - room->madeAt > config_.limits.partnerWithinMs)
      abandoned.push_back(room.get());
  for (Room* room : abandoned) {
    log_.event("quick-partner-missing", {{"code", room->code}});
    closeRoom(*room, nowMs);
  }
}

// Runs after claimPair() has taken both players out of the queue. The waiting player gets seat 0
// of a new room; the partner gets seat 1 at once if it is on this server, or later through
// identify() if it has to come from another.
void MatchServer::pairUp(Peer& peer, const QueueEntry& partner, std::int64_t nowMs) {
  peer.kind = Peer::New;
  Room* room = makeRoom(peer, nowMs);
  if (!room) return;
  ++counts_.paired;
  room->rated = true;
  room->keys[0] = peer.key;
  // Set for a partner from elsewhere too, as identify() compares it with the key that arrives.
  room->keys[1] = partner.key;
  room->names[0] = peer.name;
  const auto here = peers_.find(partner.peer);
  // A peer number means something only on its own server, so the server is compared as well before
  // the peer found here is taken for the partner.
  if (partner.server == config_.address && here != peers_.end() && here->second->key == partner.key) {
    Peer& other = *here->second;
    other.kind = Peer::Player;
    other.room = room;
    other.seat = 1;
    room->players[1] = &other;
    room->names[1] = other.name;
    room->paired = true;
    log_.event("quick-paired", {{"code", room->code}, {"a", peer.from}, {"b", other.from}});
    for (int seat = 0; seat < 2; ++seat) {
      sendRoom(*room->players[seat], net::Room{room->code, static_cast<std::uint8_t>(seat), 1});
    }
    return;
  }
  // The partner waits on another server: it is told to come here.
  queue_->tellPaired(partner, room->code, config_.address);
  log_.event("quick-paired", {{"code", room->code}, {"a", peer.from}, {"b", partner.server}});
  // The last field is 0 while the partner is still on its way; identify() sends both players a 1
  // once it is seated.
  sendRoom(peer, net::Room{room->code, 0, 0});
}

// Copies what the decision will need and hands the buttons to the checker. The result comes back
// later under the job's id, when the room or its players may be gone, so peers are kept as ids and
// not as pointers.
void MatchServer::rateMatch(Room& room) {
  room.ratingSent = true;
  auto pending = std::make_unique<PendingRating>();
  pending->code = room.code;
  for (int i = 0; i < 2; ++i) {
    pending->keys[i] = room.keys[i];
    pending->names[i] = room.names[i];
    pending->peers[i] = room.players[i] ? room.players[i]->id : 0;
    pending->known[i] = room.known[i].size();
  }
  pending->desync = room.desync;
  pending->forfeitBy = room.forfeitBy;
  pending->leftFirst = room.leftFirst;
  CheckJob job;
  job.id = ++checkSerial_;
  job.setup.level[0] = room.start.level[0];
  job.setup.level[1] = room.start.level[1];
  job.setup.lifeMax = static_cast<std::int32_t>(room.start.lifeMax);
  job.setup.boardSeed = static_cast<std::int32_t>(room.start.boardSeed);
  job.bits[0] = room.known[0];
  job.bits[1] = room.known[1];
  // Stored before the job is submitted, so that a result cannot arrive without its record.
  pendingRatings_[job.id] = std::move(pending);
  checker_.submit(std::move(job));
}

void MatchServer::applyRatings(const CheckResult& result) {
  const auto it = pendingRatings_.find(result.id);
  if (it == pendingRatings_.end()) return;
  const PendingRating& p = *it->second;
  Decision decision{result.loser, "played"};
  // The playback's own loser stands. Only when it found none do the circumstances of the ending
  // decide.
  if (result.loser == 0) decision = decideUnfinished(p.desync, p.forfeitBy, p.known[0], p.known[1], p.leftFirst);
  char checkMs[32];
  std::snprintf(checkMs, sizeof checkMs, "%.2f", result.cpuMs);
  const std::string passes = std::to_string(result.passes);
  // Without a loser, or without a key for both seats, there is nothing to put on the ladder.
  if (decision.loser == 0 || p.keys[0].empty() || p.keys[1].empty()) {
    log_.event("not-rated", {{"code", p.code}, {"how", decision.how}, {"passes", passes}, {"check-ms", checkMs}});
    pendingRatings_.erase(it);
    return;
  }
  PlayerStanding before[2], after[2];
  // Both standings are read before either is worked out, so each player is rated against the
  // other's rating from before the match.
  for (int i = 0; i < 2; ++i) {
    if (!ladder_->get(p.keys[i], before[i])) before[i].name = p.names[i];
    // The name used in this match replaces the stored one; an empty name leaves it as it was.
    if (!p.names[i].empty()) before[i].name = p.names[i];
  }
  for (int i = 0; i < 2; ++i) {
    // Loser 2 gives seat 0 a score of 1 and seat 1 a score of 0. A rated match has no draw.
    const double score = decision.loser == i + 1 ? 0.0 : 1.0;
    after[i] = before[i];
    after[i].rating = rating::afterPeriod(before[i].rating, {{before[1 - i].rating, score}});
    after[i].games = before[i].games + 1;
  }
  // Both players go in one put, so a failure leaves the match out for both and nobody is sent a
  // new standing.
  if (!ladder_->put({{p.keys[0], after[0]}, {p.keys[1], after[1]}})) {
    log_.event("not-rated", {{"code", p.code}, {"how", "ladder-not-written"}, {"passes", passes}});
    pendingRatings_.erase(it);
    return;
  }
  ++counts_.rated;
  log_.event("rated", {{"code", p.code},
                       {"how", decision.how},
                       {"loser", std::to_string(decision.loser)},
                       {"rating1", std::to_string(rounded(after[0].rating.rating))},
                       {"rating2", std::to_string(rounded(after[1].rating.rating))},
                       {"passes", passes},
                       {"check-ms", checkMs}});
  for (int i = 0; i < 2; ++i) {
    const auto peer = peers_.find(p.peers[i]);
    // A player who has gone is still rated but gets no message. The key is compared so that the
    // standing reaches only the player it belongs to.
    if (peer == peers_.end() || peer->second->key != p.keys[i]) continue;
    peer->second->standing = after[i];
    // The signed difference is rounded by itself: 1500 to 1483.6 is sent as -16.
    sendStanding(*peer->second,
                 static_cast<std::int32_t>(std::lround(after[i].rating.rating - before[i].rating.rating)));
  }
  // Erased last, since p refers to the record inside this entry.
  pendingRatings_.erase(it);
}

}  // namespace server
