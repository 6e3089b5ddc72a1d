#pragma once
// Rated matches decided by the server itself: the buttons it relayed are played again through
// the game's own rules (board/versus_playback), on a thread of their own so that the relay
// never waits for it. What a client says about the result (its replay, its score) is never
// asked.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "board/versus_playback.h"
#include "net/protocol.h"

namespace server {

struct CheckJob {
  std::uint64_t id = 0;
  VersusPlaybackSetup setup{};
  std::vector<net::PassBits> bits[2];  // each player's relayed buttons, pass by pass
};

struct CheckResult {
  std::uint64_t id = 0;
  int loser = 0;                 // 1 or 2 when the match was played out within the buttons, else 0
  std::uint32_t lostAtPass = 0;  // the pass it was lost on
  std::uint32_t passes = 0;      // passes both players' buttons cover
  double cpuMs = 0.0;            // the processor time the check took
};

// Plays one match's buttons through the rules (on the two boards of the rules; one at a time).
CheckResult checkMatch(const CheckJob& job);

class MatchChecker {
 public:
  // `threaded`: checks run on a worker thread; otherwise take() runs them (tests).
  explicit MatchChecker(bool threaded = true);
  ~MatchChecker();
  MatchChecker(const MatchChecker&) = delete;
  MatchChecker& operator=(const MatchChecker&) = delete;

  void submit(CheckJob job);
  // The checks finished since the last call.
  std::vector<CheckResult> take();
  // Waits until every submitted check is finished (shutting down, tests).
  void drain();

 private:
  void work();
  bool threaded_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<CheckJob> jobs_;
  std::vector<CheckResult> done_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace server
