#include "net/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace net {

namespace {

constexpr std::uint32_t kStampMask = 0xFFFFFF;
constexpr std::uint32_t kNoEcho = 0xFFFF;  // echoAge of a packet that has nothing to echo
// Checks kept for comparison; far more than the passes the two sides can be apart.
constexpr std::size_t kChecksKept = 256;

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

void trim(std::map<std::uint32_t, std::uint32_t>& checks) {
  while (checks.size() > kChecksKept) checks.erase(checks.begin());
}

}  // namespace

Session::Session(Transport& link, MatchGame& game, const SessionConfig& config)
    : link_(link), game_(game), config_(config), local_(config.localPlayer & 1), remote_(1 - (config.localPlayer & 1)) {
  config_.delay = std::clamp(config_.delay, 0, kMaxDelay);
  config_.window = std::max(config_.window, 1);
  config_.checkEvery = std::max(config_.checkEvery, 1);
  // The passes before the delay has filled have no local buttons.
  localBits_.assign(static_cast<std::size_t>(config_.delay), 0);
}

bool Session::interrupted(std::int64_t nowMs) const {
  return end_ == SessionEnd::Running && nowMs - lastHeard_ > config_.interruptMs;
}

bool Session::takeOther(Message& out) {
  if (others_.empty()) return false;
  out = std::move(others_.front());
  others_.pop_front();
  return true;
}

void Session::poll(std::int64_t nowMs) {
  if (!startedClock_) {
    startedClock_ = true;
    started_ = nowMs;
    lastHeard_ = nowMs;
  }
  link_.service(nowMs);
  LinkEvent event;
  while (link_.poll(event)) {
    if (event.kind == LinkEvent::Disconnected) {
      if (end_ == SessionEnd::Running) {
        end_ = SessionEnd::Disconnected;
        endPass_ = confirmed_;
      }
      continue;
    }
    if (event.kind != LinkEvent::Received) continue;
    Message m;
    // Anything malformed is dropped as if it never came.
    if (!decode(event.data.data(), event.data.size(), m)) continue;
    lastHeard_ = nowMs;
    switch (m.type) {
      case MsgType::Inputs:
        receiveInputs(m.inputs, nowMs);
        break;
      case MsgType::Check:
        receiveCheck(m.check);
        break;
      case MsgType::Forfeit:
        if (end_ == SessionEnd::Running) {
          end_ = SessionEnd::Forfeit;
          forfeitByOther_ = true;
          endPass_ = m.forfeit.pass;
        }
        break;
      case MsgType::Desync:
        if (end_ == SessionEnd::Running) {
          end_ = SessionEnd::Desync;
          endPass_ = m.desync.pass;
          endNoticedAt_ = current_;
        }
        break;
      default:
        others_.push_back(std::move(m));
        break;
    }
  }
  if (end_ == SessionEnd::Running && nowMs - lastHeard_ > config_.disconnectMs) {
    end_ = SessionEnd::Disconnected;
    endPass_ = confirmed_;
  }
}

void Session::receiveInputs(const Inputs& m, std::int64_t nowMs) {
  // Timing: the newest of the other side's passes heard, and a round trip from the echo.
  const bool newest = m.current >= remoteCurrent_;
  if (newest) {
    remoteCurrent_ = m.current;
    remoteCurrentAt_ = nowMs;
    remoteAdvantage_ = m.advantage;
  }
  if (m.echoAge != kNoEcho) {
    const std::uint32_t elapsed = (static_cast<std::uint32_t>(nowMs) - m.echo) & kStampMask;
    const double rtt = static_cast<double>(elapsed) - static_cast<double>(m.echoAge);
    if (rtt >= 0.0 && rtt < 10000.0) {
      rttMs_ = figures_.rttMs.empty() ? rtt : rttMs_ * 0.9 + rtt * 0.1;
      figures_.rttMs.push_back(rtt);
    }
  }
  // The echo answers the newest packet: one that overtook others is not answered with an older
  // stamp.
  if (newest || lastStampAt_ < 0) {
    lastStamp_ = m.stamp;
    lastStampAt_ = nowMs;
  }
  acked_ = std::max(acked_, std::min<std::uint32_t>(m.ack, static_cast<std::uint32_t>(localBits_.size())));

  // Buttons: only those that extend what is known without a gap, and not absurdly far ahead
  // (a real peer stalls long before).
  const std::uint64_t limit = static_cast<std::uint64_t>(current_) + static_cast<std::uint64_t>(config_.window) + 64;
  for (std::size_t i = 0; i < m.bits.size(); ++i) {
    const std::uint64_t pass = static_cast<std::uint64_t>(m.first) + i;
    if (pass < remoteKnown_.size()) continue;
    if (pass != remoteKnown_.size() || pass >= limit) break;
    remoteKnown_.push_back(m.bits[i]);
    if (pass < current_ && remoteUsed_[static_cast<std::size_t>(pass)] != m.bits[i])
      firstWrong_ = std::min(firstWrong_, static_cast<std::uint32_t>(pass));
  }
}

void Session::receiveCheck(const Check& m) {
  remoteChecks_[m.pass] = m.value;
  trim(remoteChecks_);
  const auto mine = localChecks_.find(m.pass);
  if (mine != localChecks_.end() && mine->second != m.value) flagDesync(m.pass);
}

void Session::flagDesync(std::uint32_t pass) {
  if (end_ != SessionEnd::Running) return;
  end_ = SessionEnd::Desync;
  endPass_ = pass;
  endNoticedAt_ = current_;
  link_.send(encode(Desync{pass}), true);
}

PassBits Session::remoteBits(std::uint32_t pass) const {
  if (pass < remoteKnown_.size()) return remoteKnown_[pass];
  // Predicted: the last buttons known, held on; a command is never predicted.
  if (remoteKnown_.empty()) return 0;
  return remoteKnown_.back() & kHeldMask;
}

void Session::updateTiming(std::int64_t nowMs) {
  ++framesSinceWait_;
  if (remoteCurrentAt_ == 0 && remoteCurrent_ == 0) return;
  const double remoteNow = static_cast<double>(remoteCurrent_) +
                           (static_cast<double>(nowMs - remoteCurrentAt_) + rttMs_ / 2.0) / config_.passMs;
  localAdvantage_ = static_cast<double>(current_) - remoteNow;
  const double gap = (localAdvantage_ - static_cast<double>(remoteAdvantage_)) / 2.0;
  advantageAverage_ += (gap - advantageAverage_) / 40.0;
}

bool Session::readyToRun(std::int64_t nowMs) {
  if (end_ != SessionEnd::Running) return false;
  if (current_ == 0 && nowMs - started_ < config_.startDelayMs) {
    ++figures_.syncWaits;
    return false;
  }
  // How far this side runs past the other's newest known buttons, plus the delay: the delay
  // that would keep this frame from stalling is this less the window.
  if (config_.meter)
    config_.meter->reach(static_cast<int>(static_cast<std::int64_t>(current_) -
                                          static_cast<std::int64_t>(remoteKnown_.size()) + config_.delay));
  if (current_ >= remoteKnown_.size() + static_cast<std::size_t>(config_.window)) {
    ++figures_.stalledFrames;
    return false;
  }
  // Running ahead of the other side: wait a frame, now and then, never twice in a row.
  if (framesSinceWait_ >= 20 && advantageAverage_ >= 1.0) {
    framesSinceWait_ = 0;
    advantageAverage_ -= 1.0;
    ++figures_.syncWaits;
    return false;
  }
  return true;
}

void Session::changeDelay(std::uint32_t fromPass, int delay) {
  delayFrom_ = fromPass;
  delayNext_ = std::clamp(delay, 0, kMaxDelay);
}

void Session::takeLocal(PassBits localHeld) {
  if (delayFrom_ <= current_) {
    config_.delay = delayNext_;
    delayFrom_ = UINT32_MAX;
  }
  const PassBits command = localHeld & static_cast<PassBits>(kCommandMask << kCommandShift);
  if (command != 0) carriedCommands_.push_back(command);
  carriedHeld_ = static_cast<PassBits>(carriedHeld_ | (localHeld & kHeldMask));
  // This frame's buttons belong to pass current_ + delay. A delay that grew leaves passes
  // before it without buttons: they keep what was held.
  const std::size_t target = static_cast<std::size_t>(current_) + static_cast<std::size_t>(config_.delay) + 1;
  while (localBits_.size() + 1 < target) localBits_.push_back(localBits_.empty() ? 0 : localBits_.back() & kHeldMask);
  // A delay that shrank has that pass's buttons already: these wait for the next free pass.
  if (localBits_.size() + 1 != target) return;
  PassBits bits = carriedHeld_;
  carriedHeld_ = 0;
  if (!carriedCommands_.empty()) {
    bits = static_cast<PassBits>(bits | carriedCommands_.front());
    carriedCommands_.pop_front();
  }
  localBits_.push_back(bits);
}

void Session::runFrame(std::int64_t nowMs, PassBits localHeld) {
  const auto began = std::chrono::steady_clock::now();
  ++figures_.frames;
  double passCost = 0.0;
  takeLocal(localHeld);
  if (firstWrong_ < current_) {
    figures_.rollbacks.push_back(static_cast<int>(current_ - firstWrong_));
    game_.loadState(firstWrong_);
    for (std::uint32_t p = firstWrong_; p < current_; ++p) {
      if (p != firstWrong_) game_.saveState(p);
      const PassBits bits[2] = {local_ == 0 ? localBits_[p] : remoteBits(p),
                                local_ == 1 ? localBits_[p] : remoteBits(p)};
      remoteUsed_[p] = bits[remote_];
      game_.runPass(p, bits, true);
      checks_[p] = game_.checkValue();
    }
  }
  firstWrong_ = UINT32_MAX;

  const std::uint32_t p = current_;
  const PassBits bits[2] = {local_ == 0 ? localBits_[p] : remoteBits(p), local_ == 1 ? localBits_[p] : remoteBits(p)};
  game_.saveState(p);
  remoteUsed_.push_back(bits[remote_]);
  const auto passBegan = std::chrono::steady_clock::now();
  game_.runPass(p, bits, false);
  checks_.push_back(game_.checkValue());
  passCost = msSince(passBegan);
  ++current_;

  confirmReady();
  sendInputs(nowMs);
  updateTiming(nowMs);
  figures_.frameCostMs.push_back(msSince(began) - passCost);
}

void Session::idleFrame(std::int64_t nowMs) {
  const auto began = std::chrono::steady_clock::now();
  if (end_ == SessionEnd::Running) {
    ++figures_.frames;
    sendInputs(nowMs);
  }
  updateTiming(nowMs);
  figures_.frameCostMs.push_back(msSince(began));
}

void Session::confirmReady() {
  const std::uint32_t limit = std::min<std::uint32_t>(static_cast<std::uint32_t>(remoteKnown_.size()), current_);
  while (confirmed_ < limit && end_ == SessionEnd::Running) {
    const std::uint32_t p = confirmed_;
    const PassBits bits[2] = {local_ == 0 ? localBits_[p] : remoteKnown_[p],
                              local_ == 1 ? localBits_[p] : remoteKnown_[p]};
    game_.passConfirmed(p, bits, checks_[p]);
    if ((p + 1) % static_cast<std::uint32_t>(config_.checkEvery) == 0) {
      localChecks_[p] = checks_[p];
      trim(localChecks_);
      link_.send(encode(Check{p, checks_[p]}), true);
      const auto theirs = remoteChecks_.find(p);
      if (theirs != remoteChecks_.end() && theirs->second != checks_[p]) flagDesync(p);
    }
    ++confirmed_;
  }
}

void Session::sendInputs(std::int64_t nowMs) {
  Inputs m;
  m.first = acked_;
  const std::size_t end = std::min(localBits_.size(), static_cast<std::size_t>(acked_) + kMaxInputsPerPacket);
  m.bits.assign(localBits_.begin() + acked_, localBits_.begin() + static_cast<std::ptrdiff_t>(end));
  m.ack = static_cast<std::uint32_t>(remoteKnown_.size());
  m.current = current_;
  m.advantage = static_cast<std::int32_t>(std::lround(localAdvantage_));
  m.stamp = static_cast<std::uint32_t>(nowMs) & kStampMask;
  if (lastStampAt_ >= 0) {
    m.echo = lastStamp_;
    m.echoAge = static_cast<std::uint32_t>(std::min<std::int64_t>(nowMs - lastStampAt_, kNoEcho - 1));
  } else {
    m.echoAge = kNoEcho;
  }
  link_.send(encode(m), false);
  // The buttons leave now, not at the link's next service: a frame's wait may come first.
  link_.flush();
}

void Session::forfeit() {
  if (end_ != SessionEnd::Running) return;
  end_ = SessionEnd::Forfeit;
  endPass_ = current_;
  link_.send(encode(Forfeit{current_}), true);
}

}  // namespace net
