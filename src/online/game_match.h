#pragma once
// The adapter between the rollback session and the game: the versus mode, run on the game's own
// records, as the match a net::Session drives. It keeps and brings back the match's state for
// each recent pass, runs a pass with both players' buttons (again, silently and without drawing,
// after a correction), gives the boards' check value, and records the confirmed passes as an
// ordinary replay, the same on both sides.

#include <cstdint>
#include <vector>

#include "board/buttons.h"
#include "board/versus_step.h"
#include "match/replay_file.h"
#include "net/protocol.h"
#include "net/session.h"
#include "online/match_state.h"

namespace online {

// Button bits of a pass's held mask, in the order of PlayerButtons.
enum : net::PassBits {
  BitLeft = 1,
  BitRight = 2,
  BitDown = 4,
  BitUp = 8,
  BitDecide = 16,
  BitCancel = 32,
  BitPause = 64
};
// The host's commands for the game-over menu, carried in its buttons.
enum : net::PassBits { CommandNone = 0, CommandDecide = 1, CommandDown = 2 };

// The held mask of a pass's buttons.
net::PassBits heldOf(const PlayerButtons& b);
// The counts of a pass follow from its held mask and the last pass's counts.
PlayerButtons countsFrom(net::PassBits held, const PlayerButtons& last);

// What a run of a pass left, kept per pass until the pass is confirmed.
struct PassResult {
  std::uint32_t seedsBefore, seedsAfter;
  std::int32_t sceneAfter, modeAfter, gameOverStep;
  std::int32_t score[2], life[2];
  PlayerButtons buttons[2];  // the counts the pass ran with
};

// The versus mode driven by the session: the game's records are the match's state.
class GameMatch final : public net::MatchGame {
 public:
  // `ring` states are kept: the session's rollback window and two more.
  GameMatch(const net::Start& start, int ring);

  void saveState(std::uint32_t pass) override;
  void loadState(std::uint32_t pass) override;
  void runPass(std::uint32_t pass, const net::PassBits bits[2], bool again) override;
  std::uint32_t checkValue() override;
  void passConfirmed(std::uint32_t pass, const net::PassBits bits[2], std::uint32_t check) override;

  // The recording as far as it is confirmed; `unfinished` when the match was cut short.
  replay::Recording recording(bool unfinished) const;

  bool finished() const { return finished_; }
  std::int32_t confirmedMode() const { return confirmedMode_; }
  std::int32_t confirmedScene() const { return confirmedScene_; }
  std::int32_t confirmedGameOverStep() const { return confirmedGameOverStep_; }
  std::uint32_t confirmedPass() const { return confirmedPass_; }
  std::uint32_t overPass() const { return overPass_; }  // the pass the last match was lost on
  std::uint32_t recordedPasses() const { return recording_.passes(); }
  // The recording as confirmed so far, and the check value after its last pass (what a match
  // server is sent).
  const replay::Recording& confirmedRecording() const { return recording_; }
  std::uint32_t lastCheck() const { return lastCheck_; }

  // The boards of the state kept before `pass`, when it is still kept (for a desync's dump).
  const MatchState* keptState(std::uint32_t pass) const { return &ring_[pass % ring_.size()]; }

 private:
  std::vector<MatchState> ring_;
  std::vector<PassResult> results_;
  std::uint32_t matchSeed_ = 0;
  PlayerButtons last_[2]{};
  std::uint32_t seeds_ = 0;
  replay::Recording recording_;
  replay::PassButtons previous_{};
  std::uint32_t lastCheck_ = 0;
  bool finished_ = false;
  std::int32_t confirmedMode_ = 0, confirmedScene_ = 0, confirmedGameOverStep_ = 0;
  std::uint32_t confirmedPass_ = 0;
  std::uint32_t overPass_ = 0;
};

}  // namespace online
