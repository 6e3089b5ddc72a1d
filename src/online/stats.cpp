// The session's figures: rollbacks, stalled frames, round trips, frame costs, bytes and
// desyncs, gathered over the whole session and written as JSON for --net-stats.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "online/side.h"
#include "platform/platform.h"

namespace online {

// The nearest-rank percentile, always one of the measured values and never an average of two. For
// ten values, 0.5 gives rank 5 and index 4, 0.99 gives ceil(9.9) = 10 and index 9, and 1.0 gives
// the largest. The list is taken by value, so sorting leaves the caller's order alone.
template <typename T>
double percentile(std::vector<T> values, double p) {
  // With nothing measured the figure is 0, which also keeps size() - 1 below from wrapping round.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double rank = std::ceil(p * static_cast<double>(values.size()));
  // Rank 0 is held at index 0 before the cast to an unsigned type, and the upper end is held at
  // the last value.
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(rank > 0 ? rank - 1 : 0));
  return static_cast<double>(values[at]);
}

// Call this once for each session, just before it is dropped: a second call would add the same
// figures again, and onlineStatsJson adds a session that is still present on top of these totals.
void gatherFigures() {
  OnlineSide& s = *g_side;
  if (!s.session) return;
  const net::SessionFigures& f = s.session->figures();
  s.rollbacks.insert(s.rollbacks.end(), f.rollbacks.begin(), f.rollbacks.end());
  s.stalled += f.stalledFrames;
  s.syncWaits += f.syncWaits;
  s.matchFrames += f.frames;
  s.rtts.insert(s.rtts.end(), f.rttMs.begin(), f.rttMs.end());
  s.frameCosts.insert(s.frameCosts.end(), f.frameCostMs.begin(), f.frameCostMs.end());
}

void writeStats() {
  if (g_options.statsPath.empty()) return;
  const std::string stats = onlineStatsJson();
  // Each call replaces the file, so it holds only the latest figures.
  if (std::FILE* f = std::fopen(g_options.statsPath.c_str(), "w")) {
    std::fprintf(f, "%s\n", stats.c_str());
    std::fclose(f);
  } else {
    platformLog("cannot write the network figures %s", g_options.statsPath.c_str());
  }
}

}  // namespace online

std::string onlineStatsJson() {
  using namespace online;
  const OnlineSide& s = *g_side;
  // Copies, so that a running session's figures can be added without changing the side's totals.
  // The result is therefore complete both during a match and after it.
  std::vector<int> rollbacks = s.rollbacks;
  std::vector<double> rtts = s.rtts, costs = s.frameCosts;
  if (s.session) {
    const net::SessionFigures& f = s.session->figures();
    rollbacks.insert(rollbacks.end(), f.rollbacks.begin(), f.rollbacks.end());
    rtts.insert(rtts.end(), f.rttMs.begin(), f.rttMs.end());
    costs.insert(costs.end(), f.frameCostMs.begin(), f.frameCostMs.end());
  }
  const std::uint64_t stalled = s.stalled + (s.session ? s.session->figures().stalledFrames : 0);
  const std::uint64_t waits = s.syncWaits + (s.session ? s.session->figures().syncWaits : 0);
  const std::uint64_t frames = s.matchFrames + (s.session ? s.session->figures().frames : 0);
  // Zero counters for a side without a link; they must outlive the reference below.
  const net::LinkCounters none{};
  const net::LinkCounters& c = s.link ? s.link->counters() : none;
  char text[1024];
  // The casts match %llu whatever type the 64-bit integers have. The end name goes in without
  // escaping, so it must contain no quotes or backslashes.
  std::snprintf(text, sizeof text,
                "{\"matches\": %u, \"rollbacks\": {\"count\": %zu, \"p50\": %g, \"p99\": %g, \"max\": %g}, "
                "\"stalled_frames\": %llu, \"sync_waits\": %llu, \"match_frames\": %llu, \"rtt_ms\": {\"p50\": %.1f, "
                "\"p99\": %.1f}, "
                "\"frame_cost_ms\": {\"p50\": %.4f, \"p99\": %.4f, \"max\": %.4f}, "
                "\"bytes_sent\": %llu, \"bytes_received\": %llu, \"desyncs\": %u, \"desync_pass\": %u, "
                "\"desync_noticed_at\": %u, \"delay\": %d, \"end\": \"%s\"}",
                s.matches, rollbacks.size(), percentile(rollbacks, 0.5), percentile(rollbacks, 0.99),
                percentile(rollbacks, 1.0), static_cast<unsigned long long>(stalled),
                static_cast<unsigned long long>(waits), static_cast<unsigned long long>(frames), percentile(rtts, 0.5),
                percentile(rtts, 0.99), percentile(costs, 0.5), percentile(costs, 0.99), percentile(costs, 1.0),
                static_cast<unsigned long long>(c.bytesSent), static_cast<unsigned long long>(c.bytesReceived),
                s.desyncs, s.desyncPass, s.desyncNoticed, onlineDelay(), s.end.c_str());
  return text;
}
