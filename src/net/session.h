#pragma once
// One online match between two copies of the game, with rollback.
//
// Each copy runs the match at once on its own player's buttons (taken a few passes early: the
// input delay) and a prediction of the other player's (the last buttons received, repeated).
// Every pass sends all local buttons the other side has not acknowledged. When the other
// player's real buttons arrive and differ from what was predicted, the session puts the match
// back to the state before the first wrong pass and runs it again up to the present, within the
// same frame, through the MatchGame it drives (nothing drawn, no sound). A pass is confirmed
// once both players' buttons for it are known; its state can no longer change. The check values
// of confirmed passes are exchanged, so two copies that went apart say so and where.
//
// The two copies are kept within a pass or two of each other: each estimates how far it runs
// ahead of the other and tells the other, and the one ahead waits a frame now and then. A copy
// never runs more than `window` passes past the other's last known buttons: it stalls instead.
//
// The session is plain logic over a Transport and a clock given by the caller (milliseconds),
// so tests run it on a virtual clock over a simulated link.

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "net/link_meter.h"
#include "net/protocol.h"
#include "net/transport.h"

namespace net {

// The game the session drives.
class MatchGame {
 public:
  virtual ~MatchGame() = default;
  // Keeps the state as it is now as the state before `pass`, and brings back such a state.
  // The session asks only for passes within the last `ringSize()` of the newest.
  virtual void saveState(std::uint32_t pass) = 0;
  virtual void loadState(std::uint32_t pass) = 0;
  // Runs pass `pass` with both players' buttons; `again` while re-running passes after a
  // correction (nothing is drawn, no effect is played).
  virtual void runPass(std::uint32_t pass, const PassBits bits[2], bool again) = 0;
  // The check value of both boards as they are now.
  virtual std::uint32_t checkValue() = 0;
  // Pass `pass` is confirmed: these were its buttons and this the check value after it.
  virtual void passConfirmed(std::uint32_t pass, const PassBits bits[2], std::uint32_t check) = 0;
};

struct SessionConfig {
  int localPlayer = 0;      // 0 the host's side (left board), 1 the guest's
  int delay = 2;            // input delay in passes, 0..kMaxDelay (the same on both sides)
  int window = 8;           // most passes run past the other side's last known buttons
  int checkEvery = 8;       // passes between exchanged check values
  int interruptMs = 750;    // silence before the link counts as interrupted
  int disconnectMs = 5000;  // silence before the match ends
  double passMs = 1000.0 / 60.0;
  int startDelayMs = 0;        // the first pass waits this long after the first poll
  LinkMeter* meter = nullptr;  // given: told every frame how far this side runs ahead of the other's buttons
};

enum class SessionEnd { Running, Disconnected, Desync, Forfeit };

struct SessionFigures {
  std::vector<int> rollbacks;       // depth of every rollback, in passes
  std::uint64_t stalledFrames = 0;  // frames that could not run a pass (window used up)
  std::uint64_t syncWaits = 0;      // frames waited to let the other side catch up
  std::uint64_t frames = 0;         // frames of the match: passes run, stalled or waited
  std::vector<double> rttMs;        // round-trip samples
  std::vector<double> frameCostMs;  // per frame: networking and re-running, without the pass itself
};

class Session {
 public:
  Session(Transport& link, MatchGame& game, const SessionConfig& config);

  // Takes in what arrived: buttons, checks, a forfeit; other messages are kept for the owner
  // (takeOther). Call once per frame before the decision below.
  void poll(std::int64_t nowMs);
  // Whether this frame runs a pass; false while the session waits for the other side (the
  // window is used up, or this side runs ahead) or after the match ended.
  bool readyToRun(std::int64_t nowMs);
  // Runs the frame's pass: `localHeld` are the local player's buttons now (with any command),
  // used `delay` passes later. Re-runs corrected passes first. Sends the inputs packet.
  void runFrame(std::int64_t nowMs, PassBits localHeld);
  // A frame that runs no pass still acknowledges and answers the other side.
  void idleFrame(std::int64_t nowMs);

  // Ends the match by giving up at the current pass; the other side is told at once.
  void forfeit();

  // From pass `fromPass` on, the local buttons are used `delay` passes later (both sides change
  // at the same pass, which one of them chose and told the other; a side that hears of it after
  // that pass changes at once). The confirmed passes are the same either way: only when each
  // player's buttons take effect moves. When the delay grows, the passes in between repeat the
  // buttons held; when it shrinks, the buttons of the frames in between join the next pass.
  void changeDelay(std::uint32_t fromPass, int delay);
  int delay() const { return config_.delay; }

  std::uint32_t currentPass() const { return current_; }  // the next pass to run
  std::uint32_t confirmedPasses() const { return confirmed_; }
  SessionEnd end() const { return end_; }
  std::uint32_t endPass() const { return endPass_; }            // the pass of a desync or a forfeit
  std::uint32_t endNoticedAt() const { return endNoticedAt_; }  // this side's pass when it ended
  bool forfeitByOther() const { return forfeitByOther_; }
  // Silence from the other side: longer than the interrupt time.
  bool interrupted(std::int64_t nowMs) const;
  std::int64_t silenceMs(std::int64_t nowMs) const { return nowMs - lastHeard_; }
  double roundTripMs() const { return rttMs_; }
  const SessionFigures& figures() const { return figures_; }
  int ringSize() const { return config_.window + 2; }

  // Messages the session does not handle itself (votes, leaving, ...), in arrival order.
  bool takeOther(Message& out);

 private:
  PassBits remoteBits(std::uint32_t pass) const;  // known or predicted
  void receiveInputs(const Inputs& m, std::int64_t nowMs);
  void receiveCheck(const Check& m);
  void confirmReady();
  void sendInputs(std::int64_t nowMs);
  void flagDesync(std::uint32_t pass);
  void updateTiming(std::int64_t nowMs);
  void takeLocal(PassBits localHeld);

  Transport& link_;
  MatchGame& game_;
  SessionConfig config_;
  int local_, remote_;
  std::uint32_t current_ = 0;
  std::uint32_t confirmed_ = 0;
  std::vector<PassBits> localBits_;  // by pass
  // A delay change to come, and buttons (and menu commands) waiting for a pass after one shrank.
  std::uint32_t delayFrom_ = UINT32_MAX;
  int delayNext_ = 0;
  PassBits carriedHeld_ = 0;
  std::deque<PassBits> carriedCommands_;
  std::vector<PassBits> remoteKnown_;  // by pass, without gaps
  std::vector<PassBits> remoteUsed_;   // by pass: what the last run of the pass used
  std::vector<std::uint32_t> checks_;  // by pass: the check value after the last run of it
  std::uint32_t firstWrong_ = UINT32_MAX;
  std::uint32_t acked_ = 0;  // local passes the other side has received
  std::map<std::uint32_t, std::uint32_t> localChecks_, remoteChecks_;
  std::deque<Message> others_;
  SessionEnd end_ = SessionEnd::Running;
  std::uint32_t endPass_ = 0;
  std::uint32_t endNoticedAt_ = 0;
  bool forfeitByOther_ = false;
  // Timing.
  std::int64_t lastHeard_ = 0;
  std::int64_t started_ = 0;
  bool startedClock_ = false;
  std::uint32_t remoteCurrent_ = 0;
  std::int64_t remoteCurrentAt_ = 0;
  std::int32_t remoteAdvantage_ = 0;
  double localAdvantage_ = 0.0;
  double advantageAverage_ = 0.0;
  int framesSinceWait_ = 0;
  std::uint32_t lastStamp_ = 0;
  std::int64_t lastStampAt_ = -1;
  double rttMs_ = 0.0;
  SessionFigures figures_;
};

}  // namespace net
