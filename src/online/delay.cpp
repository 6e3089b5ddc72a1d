// The input delay chosen from the link: the probes both sides send (outside and during a
// match), what each measures of the packets it receives, the players' wishes (a ceiling or a
// fixed delay, from the command line or the settings file), and the host's choice, sent in the
// start of a match or, between two matches of one recording, as a change at an agreed pass.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "online/side.h"
#include "services/user_settings.h"

namespace online {

namespace {

constexpr std::uint32_t kStampMask = 0xFFFFFF;
constexpr std::uint32_t kNoEcho = 0xFFFF;
// Probes go out every few frames outside a match (the handshake and the select screen, when the
// link is measured for the first match) and less often during one (the inputs measure it then).
constexpr std::int64_t kProbeEveryMs = 50;
constexpr std::int64_t kProbeInMatchEveryMs = 200;
// A change of delay takes effect this many passes after the host's pass, at the least: the
// message must reach the guest before its passes get there.
constexpr std::uint32_t kChangeLeadPasses = 30;

}  // namespace

net::DelayWish ownDelayWish() {
  net::DelayWish wish;
  if (g_options.delay >= 0) {
    wish.delay = g_options.delay;
    wish.fixed = g_options.delayFixed;
  } else if (userSettings.inputDelay >= 0) {
    wish.delay = userSettings.inputDelay;
    wish.fixed = true;
  } else {
    wish.delay = userSettings.inputDelayMax;
  }
  wish.delay = std::clamp(wish.delay, 0, net::kMaxDelay);
  return wish;
}

void sendProbe() {
  OnlineSide& s = *g_side;
  if (!s.link || s.viewer) return;
  const std::int64_t now = nowMs();
  const std::int64_t every = s.phase == OnlinePhase::Match ? kProbeInMatchEveryMs : kProbeEveryMs;
  if (s.probeSentAt >= 0 && now - s.probeSentAt < every) return;
  s.probeSentAt = now;
  net::Probe p;
  p.seq = s.probeSeq++;
  p.stamp = static_cast<std::uint32_t>(now) & kStampMask;
  if (s.probeHeardAt >= 0) {
    p.echo = s.probeHeard;
    p.echoAge = static_cast<std::uint32_t>(std::min<std::int64_t>(now - s.probeHeardAt, kNoEcho - 1));
  } else {
    p.echoAge = kNoEcho;
  }
  const net::LinkFigures f = s.meter.figures();
  p.rttMs = static_cast<std::uint32_t>(f.rttMs);
  p.jitterMs = static_cast<std::uint32_t>(f.jitterMs);
  p.lossPermille = static_cast<std::uint32_t>(f.lossPermille);
  p.samples = static_cast<std::uint32_t>(std::min(f.samples, 0xFFFF));
  p.reach = f.reach < 0 ? std::uint8_t{255} : static_cast<std::uint8_t>(std::min(f.reach, 254));
  const net::DelayWish wish = ownDelayWish();
  p.delay = static_cast<std::uint8_t>(wish.delay);
  p.fixed = wish.fixed ? 1 : 0;
  s.link->send(net::encode(p), false);
}

void takeProbe(const net::Probe& p) {
  OnlineSide& s = *g_side;
  const std::int64_t now = nowMs();
  s.meter.arrived(p.seq, p.stamp, now);
  if (p.echoAge != kNoEcho) {
    const std::uint32_t elapsed = (static_cast<std::uint32_t>(now) - p.echo) & kStampMask;
    s.meter.roundTrip(static_cast<double>(elapsed) - static_cast<double>(p.echoAge));
  }
  // The echo answers the newest probe.
  if (s.probeHeardAt < 0 || p.seq >= s.probeHeardSeq) {
    s.probeHeard = p.stamp;
    s.probeHeardAt = now;
    s.probeHeardSeq = p.seq;
  }
  s.remoteFigures.rttMs = static_cast<int>(p.rttMs);
  s.remoteFigures.jitterMs = static_cast<int>(p.jitterMs);
  s.remoteFigures.lossPermille = static_cast<int>(p.lossPermille);
  s.remoteFigures.samples = static_cast<int>(p.samples);
  s.remoteFigures.reach = p.reach == 255 ? -1 : p.reach;
  s.remoteWish.delay = p.delay;
  s.remoteWish.fixed = p.fixed != 0;
}

int chooseMatchDelay() {
  // The host's: its own figures and wish against the guest's, as the guest's probes told them.
  OnlineSide& s = *g_side;
  const net::SessionConfig defaults;
  const net::DelayWish wish = ownDelayWish();
  // Until the guest's first probe arrives its wish is unknown: the host's own serves both.
  const bool heard = s.probeHeardAt >= 0;
  return net::chooseDelay(s.meter.figures(), s.remoteFigures, wish, heard ? s.remoteWish : wish, defaults.passMs,
                          defaults.window);
}

void rethinkDelay() {
  OnlineSide& s = *g_side;
  if (!s.host || !s.session || s.session->end() != net::SessionEnd::Running) return;
  const int delay = chooseMatchDelay();
  if (delay == s.session->delay()) return;
  const std::uint32_t lead = std::max<std::uint32_t>(
      kChangeLeadPasses, static_cast<std::uint32_t>(std::ceil(2.0 * s.meter.figures().rttMs / (1000.0 / 60.0))));
  const net::Delay change{s.session->currentPass() + lead, static_cast<std::uint8_t>(delay)};
  s.session->changeDelay(change.pass, delay);
  sendMessage(net::encode(change));
  std::printf("net: delay %d from pass %u\n", delay, change.pass);
  std::fflush(stdout);
}

}  // namespace online

int onlineDelay() {
  const OnlineSide& s = *online::g_side;
  return s.session ? s.session->delay() : s.lastDelay;
}
