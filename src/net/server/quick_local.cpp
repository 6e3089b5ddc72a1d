// The quick-match queue in this server's memory, and the ladder in a file of its own.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "match/whole_file.h"
#include "net/protocol.h"
#include "net/server/quick.h"

namespace server {

// Keeps the quick-match queue as a map ordered by rating, and the ladder as a hash map that is
// rewritten to its file whenever standings change. A search takes a slice of ratings around one
// player, nearest first, and a claim then takes both players out together. The ladder is read in
// full before openFileLadder hands it out, and a put that cannot be saved is undone in memory. The
// window sets how far apart two ratings may be: 100 at first, 10 more for each second waited, so
// 400 after 30 s, and it stops at 1000 after 90 s.
double pairingWindow(std::int64_t waitedMs) {
  const double seconds = static_cast<double>(std::max<std::int64_t>(0, waitedMs)) / 1000.0;
  return std::min(1000.0, 100.0 + 10.0 * seconds);
}

namespace {

class LocalQueue final : public QuickQueue {
 public:
  void add(const QueueEntry& entry) override { byRating_.emplace(entry.rating, entry); }
  void remove(const QueueEntry& entry) override {
    // An entry already taken by claimPair is simply not found, so removing it again does nothing.
    auto it = find(entry);
    if (it != byRating_.end()) byRating_.erase(it);
  }
  std::vector<QueueEntry> near(double rating, double window, std::size_t limit) override {
    std::vector<QueueEntry> out;
    // Both ends are included: a rating of 1500 with a window of 100 takes in 1400 and 1600. The
    // asking player's own entry comes back too, so the caller has to skip it.
    for (auto it = byRating_.lower_bound(rating - window); it != byRating_.end() && it->first <= rating + window; ++it)
      out.push_back(it->second);
    // The slice is in rating order, so it must be sorted by distance before it is cut. Otherwise
    // the limit would keep the lowest ratings instead of the nearest.
    std::sort(out.begin(), out.end(), [&](const QueueEntry& a, const QueueEntry& b) {
      return std::fabs(a.rating - rating) < std::fabs(b.rating - rating);
    });
    if (out.size() > limit) out.resize(limit);
    return out;
  }
  bool claimPair(const QueueEntry& a, const QueueEntry& b) override {
    auto ia = find(a);
    auto ib = find(b);
    // Both are looked up before either is erased, so a failed claim leaves the queue as it was.
    // The last test stops one entry from being paired with itself.
    if (ia == byRating_.end() || ib == byRating_.end() || ia == ib) return false;
    byRating_.erase(ia);
    byRating_.erase(ib);
    return true;
  }
  // This queue lives in one process, so there is no other server to tell or to hear from.
  void tellPaired(const QueueEntry&, const std::string&, const std::string&) override {}
  std::vector<Pairing> pairedHere() override { return {}; }
  std::size_t size() override { return byRating_.size(); }

 private:
  // The rating must equal the one the entry was added with, as only entries of that exact rating
  // are searched.
  std::multimap<double, QueueEntry>::iterator find(const QueueEntry& e) {
    auto [first, last] = byRating_.equal_range(e.rating);
    for (auto it = first; it != last; ++it)
      if (it->second.peer == e.peer && it->second.server == e.server) return it;
    return byRating_.end();
  }
  std::multimap<double, QueueEntry> byRating_;
};

// One line a player: key, rating, deviation, volatility, games, name.
class FileLadder final : public LadderStore {
 public:
  explicit FileLadder(std::string path) : path_(std::move(path)) {}

  bool read(std::string& error) {
    // With an empty path the ladder lives in memory only; write() accepts that too.
    if (path_.empty()) return true;
    std::ifstream in(path_);
    if (!in) return true;  // none yet
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.empty()) continue;
      std::istringstream fields(line);
      std::string key, r, d, v, g, name;
      if (!std::getline(fields, key, '\t') || !std::getline(fields, r, '\t') || !std::getline(fields, d, '\t') ||
          !std::getline(fields, v, '\t') || !std::getline(fields, g, '\t') || !std::getline(fields, name)) {
        error = path_ + ":" + std::to_string(number) + ": not a ladder line";
        return false;
      }
      PlayerStanding p;
      char* end = nullptr;
      p.rating.rating = std::strtod(r.c_str(), &end);
      p.rating.deviation = std::strtod(d.c_str(), &end);
      p.rating.volatility = std::strtod(v.c_str(), &end);
      p.games = static_cast<std::uint32_t>(std::strtoul(g.c_str(), &end, 10));
      p.name = net::validName(name) ? name : std::string();
      const bool sane = key.size() == 64 && std::isfinite(p.rating.rating) && p.rating.deviation > 0.0 &&
                        p.rating.deviation <= 350.0 && p.rating.volatility > 0.0 && p.rating.volatility < 1.0;
      // One bad line fails the whole load. Going on with part of the ladder would let the next put
      // overwrite the file without the rest.
      if (!sane) {
        error = path_ + ":" + std::to_string(number) + ": not a ladder line";
        return false;
      }
      players_[key] = p;
    }
    return true;
  }

  bool get(const std::string& key, PlayerStanding& out) override {
    auto it = players_.find(key);
    if (it == players_.end()) {
      out = PlayerStanding{};
      return false;
    }
    out = it->second;
    return true;
  }
  bool put(const std::vector<std::pair<std::string, PlayerStanding>>& players) override {
    // The copy lets a failed write put memory back in step with the file.
    auto before = players_;
    for (const auto& [key, p] : players) players_[key] = p;
    if (write()) return true;
    players_ = std::move(before);
    return false;
  }
  std::vector<std::pair<std::string, PlayerStanding>> top(std::size_t n) override {
    std::vector<std::pair<std::string, PlayerStanding>> all(players_.begin(), players_.end());
    std::sort(all.begin(), all.end(), better);
    if (all.size() > n) all.resize(n);
    return all;
  }
  std::uint32_t rankOf(const std::string& key) override {
    auto it = players_.find(key);
    if (it == players_.end()) return 0;
    std::uint32_t rank = 1;
    // Uses the same order as top(), so the first line there has rank 1. Rank 0 means the key is
    // not on the ladder.
    for (const auto& entry : players_)
      if (better(entry, *it)) ++rank;
    return rank;
  }
  std::uint32_t players() override { return static_cast<std::uint32_t>(players_.size()); }

 private:
  static bool better(const std::pair<std::string, PlayerStanding>& a, const std::pair<std::string, PlayerStanding>& b) {
    const double ca = rating::conservative(a.second.rating), cb = rating::conservative(b.second.rating);
    // Equal values are ordered by key, which gives each player a distinct rank whatever order the
    // hash map has.
    return ca != cb ? ca > cb : a.first < b.first;
  }
  bool write() {
    if (path_.empty()) return true;
    std::ostringstream out;
    // The stream's default of six digits would save 1500.1234 as 1500.12, losing a little at each
    // save and load.
    out.precision(10);
    for (const auto& [key, p] : players_)
      out << key << '\t' << p.rating.rating << '\t' << p.rating.deviation << '\t' << p.rating.volatility << '\t'
          << p.games << '\t' << p.name << '\n';
    const std::string text = out.str();
    return writeFileWhole(path_, text.data(), text.size());
  }
  std::string path_;
  std::unordered_map<std::string, PlayerStanding> players_;
};

}  // namespace

std::unique_ptr<QuickQueue> makeLocalQueue() { return std::make_unique<LocalQueue>(); }

std::unique_ptr<LadderStore> openFileLadder(const std::string& path, std::string& error) {
  auto ladder = std::make_unique<FileLadder>(path);
  if (!ladder->read(error)) return nullptr;
  return ladder;
}

}  // namespace server
