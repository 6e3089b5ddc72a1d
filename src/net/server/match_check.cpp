/*
 * Plays two players' buttons through the versus rules to find the loser, on a worker thread or on
 * the caller's. Jobs enter through submit, wait in a queue and leave as results through take, in
 * the order they came. One mutex guards the queue, the results and the two flags.
 */
#include "net/server/match_check.h"

#include <algorithm>
#include <ctime>

namespace server {

namespace {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

}  // namespace

// Plays only the passes that both players have buttons for: lists of 500 and 480 give 480. It
// stops at the first loser, and loser stays 0 if the buttons run out before that.
CheckResult checkMatch(const CheckJob& job) {
  const double start = threadCpuMs();
  CheckResult result;
  result.id = job.id;
  const std::size_t passes = std::min(job.bits[0].size(), job.bits[1].size());
  result.passes = static_cast<std::uint32_t>(passes);
  VersusPlayback playback{};
  versusPlaybackBegin(playback, job.setup);
  for (std::size_t p = 0; p < passes && result.loser == 0; ++p) {
    const auto held = [&](int player) { return static_cast<std::uint8_t>(job.bits[player][p] & net::kHeldMask); };
    result.loser = versusPlaybackPass(playback, held(0), held(1));
  }
  result.lostAtPass = playback.lostAtPass;
  result.cpuMs = threadCpuMs() - start;
  return result;
}

MatchChecker::MatchChecker(bool threaded) : threaded_(threaded) {
  if (threaded_) worker_ = std::thread([this] { work(); });
}

MatchChecker::~MatchChecker() {
  if (!threaded_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so that the worker can't miss the wake-up between testing its condition
    // and falling asleep. Jobs still queued are finished before the join returns.
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void MatchChecker::submit(CheckJob job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

std::vector<CheckResult> MatchChecker::take() {
  if (!threaded_) {
    std::vector<CheckResult> out;
    while (!jobs_.empty()) {
      out.push_back(checkMatch(jobs_.front()));
      jobs_.pop_front();
    }
    return out;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CheckResult> out = std::move(done_);
  done_.clear();
  return out;
}

void MatchChecker::drain() {
  if (!threaded_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue isn't enough: the job being checked has already left it, and busy_ stands for
  // it.
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void MatchChecker::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    CheckJob job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // The check runs unlocked, so submit and take don't wait for it.
    lock.unlock();
    CheckResult result = checkMatch(job);
    lock.lock();
    busy_ = false;
    done_.push_back(result);
    idle_.notify_all();
  }
}

}  // namespace server
