#include "effects.h"

#include <algorithm>
#include <cmath>

#include "audio_io.h"

namespace gs {
namespace {

Note note(double t, double dur, float pitch, float vel = 0.9f) {
  Note n;
  n.t = t;
  n.dur = dur;
  n.pitch = pitch;
  n.vel = vel;
  return n;
}

Patch blip(float duty, float decay) {
  Patch p;
  p.wave = Wave::Pulse;
  p.duty = duty;
  p.attack = 0.001f;
  p.decay = decay;
  p.sustain = 0.f;
  p.release = 0.02f;
  p.cutoff = 6000;
  return p;
}

Patch chime() {
  Patch p;
  p.wave = Wave::Fm;
  p.fmRatio = 4.0f;
  p.fmIndex = 2.2f;
  p.fmSustain = 0.3f;
  p.fmDecay = 0.08f;
  p.attack = 0.001f;
  p.decay = 0.22f;
  p.sustain = 0.f;
  p.release = 0.15f;
  return p;
}

// Adds a little room and trims the tail to where it has died away.
Stereo finish(Stereo dry, float room, double roomTime, double trimDb) {
  if (room > 0.f) {
    ReverbSettings rs;
    rs.time = static_cast<float>(roomTime);
    rs.size = 0.7f;
    rs.predelay = 0.005f;
    Stereo wet(dry.size());
    applyReverb(dry, wet, rs);
    for (std::size_t i = 0; i < dry.size(); ++i) {
      dry.l[i] += room * wet.l[i];
      dry.r[i] += room * wet.r[i];
    }
  }
  // Cut where the sound has fallen 60 dB below its peak, with a short fade.
  const float floor = peakOf(dry) * 0.001f;
  std::size_t end = dry.size();
  while (end > 0 && std::abs(dry.l[end - 1]) < floor && std::abs(dry.r[end - 1]) < floor) --end;
  end = std::min(dry.size(), end + 64);
  dry.resize(end);
  const std::size_t fade = std::min<std::size_t>(end, static_cast<std::size_t>(0.004 * kRate));
  for (std::size_t i = 0; i < fade; ++i) {
    const auto g = static_cast<float>(i) / static_cast<float>(fade);
    dry.l[end - 1 - i] *= g;
    dry.r[end - 1 - i] *= g;
  }
  // Loudness over at least 200 ms: the ear sums a short sound's energy over about that long, so a
  // 30 ms click is levelled as the 200 ms it is heard as.
  Stereo measured = dry;
  measured.resize(std::max(dry.size(), static_cast<std::size_t>(0.2 * kRate)));
  scale(dry, std::pow(10.0, (kEffectLufs + trimDb - plainLoudness(measured)) / 20.0));
  softLimit(dry, kEffectCeiling * 0.85f, kEffectCeiling);
  return dry;
}

Stereo buffer(double sec) { return Stereo(static_cast<std::size_t>(sec * kRate)); }

}  // namespace

std::vector<Effect> renderEffects() {
  std::vector<Effect> out;

  // Per effect, a trim (dB) against the common loudness: the frequent small sounds (cursor, rotation,
  // lock) sit lower, the rare big moment higher.
  {  // se1: cursor, a short high blip.
    Stereo s = buffer(0.12);
    Patch p = blip(0.5f, 0.025f);
    renderNote(p, note(0, 0.03, 88), 0.f, 1, s);
    renderNote(p, note(0, 0.03, 100, 0.25f), 0.f, 2, s);
    out.push_back({"se1.wav", finish(s, 0.f, 0, -3)});
  }
  {  // se2: decide, a bright two-note chime a fifth apart.
    Stereo s = buffer(0.7);
    Patch p = chime();
    renderNote(p, note(0, 0.05, 88), -0.15f, 1, s);
    renderNote(p, note(0.07, 0.1, 95), 0.15f, 2, s);
    Patch q = blip(0.25f, 0.05f);
    renderNote(q, note(0, 0.04, 88, 0.3f), 0.f, 3, s);
    renderNote(q, note(0.07, 0.04, 95, 0.3f), 0.f, 4, s);
    out.push_back({"se2.wav", finish(s, 0.25f, 0.5, 0)});
  }
  {  // se3: cancel, a falling blip.
    Stereo s = buffer(0.3);
    Patch p = blip(0.5f, 0.08f);
    p.slide = -60.f;
    p.cutoff = 3000;
    renderNote(p, note(0, 0.05, 79), 0.f, 1, s);
    renderNote(p, note(0.06, 0.08, 72, 0.8f), 0.f, 2, s);
    out.push_back({"se3.wav", finish(s, 0.f, 0, -1)});
  }
  {  // se4: rotation, a soft click.
    Stereo s = buffer(0.08);
    Patch p;
    p.wave = Wave::Sine;
    p.attack = 0.0005f;
    p.decay = 0.012f;
    p.sustain = 0.f;
    p.release = 0.01f;
    p.pitchDrop = 12;
    p.pitchDecay = 0.004f;
    renderNote(p, note(0, 0.02, 86), 0.f, 1, s);
    Patch n;
    n.wave = Wave::Noise;
    n.attack = 0.0003f;
    n.decay = 0.003f;
    n.sustain = 0.f;
    n.release = 0.004f;
    renderNote(n, note(0, 0.004, 120, 0.3f), 0.f, 2, s);
    out.push_back({"se4.wav", finish(s, 0.f, 0, -6)});
  }
  {  // se6: a hit on the opponent, a punchy crunch.
    Stereo s = buffer(0.5);
    Patch k;
    k.wave = Wave::Kick;
    k.pitchDrop = 36;
    k.pitchDecay = 0.02f;
    k.decay = 0.08f;
    k.bright = 1.f;
    renderNote(k, note(0, 0.1, 40), 0.f, 1, s);
    Patch c;
    c.wave = Wave::Noise;
    c.attack = 0.001f;
    c.decay = 0.06f;
    c.sustain = 0.f;
    c.release = 0.05f;
    c.slide = -40.f;
    c.resonance = 0.5f;
    renderNote(c, note(0, 0.12, 110), 0.f, 2, s);
    Patch sq = blip(0.3f, 0.1f);
    sq.slide = -70.f;
    sq.cutoff = 2500;
    renderNote(sq, note(0, 0.12, 64, 0.6f), 0.f, 3, s);
    // A little grit: fold the sum through a soft clipper.
    for (std::size_t i = 0; i < s.size(); ++i) {
      s.l[i] = static_cast<float>(std::tanh(2.5 * s.l[i]));
      s.r[i] = static_cast<float>(std::tanh(2.5 * s.r[i]));
    }
    out.push_back({"se6.wav", finish(s, 0.15f, 0.4, 0)});
  }
  {  // se7: the opponent defeated, a bigger crash with a falling tone.
    Stereo s = buffer(1.9);
    Patch k;
    k.wave = Wave::Kick;
    k.pitchDrop = 30;
    k.pitchDecay = 0.03f;
    k.decay = 0.25f;
    k.bright = 0.8f;
    renderNote(k, note(0, 0.3, 31), 0.f, 1, s);
    Patch cr;
    cr.wave = Wave::Crash;
    cr.decay = 0.3f;
    cr.bright = 0.6f;
    cr.gain = 0.35f;
    renderNote(cr, note(0, 0.1, 62), 0.f, 2, s);
    Patch saw;
    saw.wave = Wave::Saw;
    saw.unison = 3;
    saw.detune = 25;
    saw.width = 0.7f;
    saw.attack = 0.005f;
    saw.decay = 0.5f;
    saw.sustain = 0.5f;
    saw.release = 0.35f;
    saw.slide = -30.f;
    saw.cutoff = 3000;
    saw.filterEnv = -1.5f;
    saw.filterDecay = 0.8f;
    renderNote(saw, note(0.02, 0.9, 79, 0.7f), 0.f, 3, s);
    renderNote(saw, note(0.02, 0.9, 67, 0.6f), 0.f, 4, s);
    out.push_back({"se7.wav", finish(s, 0.3f, 1.0, 1)});
  }
  {  // se8: the game-over fill, a descending rumble.
    Stereo s = buffer(1.8);
    Patch n;
    n.wave = Wave::Noise;
    n.attack = 0.05f;
    n.decay = 1.0f;
    n.sustain = 0.6f;
    n.release = 0.3f;
    n.slide = -45.f;
    n.resonance = 0.3f;
    renderNote(n, note(0, 1.2, 100), 0.f, 1, s);
    Patch sub;
    sub.wave = Wave::Tri;
    sub.attack = 0.02f;
    sub.decay = 1.0f;
    sub.sustain = 0.6f;
    sub.release = 0.3f;
    sub.slide = -14.f;
    renderNote(sub, note(0, 1.2, 45, 0.7f), 0.f, 2, s);
    Patch g = blip(0.5f, 0.4f);
    g.sustain = 0.4f;
    g.slide = -20.f;
    g.cutoff = 1200;
    g.vibDepth = 0.5f;
    g.vibRate = 9.f;
    g.vibDelay = 0.f;
    renderNote(g, note(0, 1.1, 64, 0.35f), 0.f, 3, s);
    out.push_back({"se8.wav", finish(s, 0.2f, 0.8, 0)});
  }
  {  // se9: a piece locks, a low thud.
    Stereo s = buffer(0.2);
    Patch k;
    k.wave = Wave::Kick;
    k.pitchDrop = 14;
    k.pitchDecay = 0.012f;
    k.decay = 0.035f;
    k.bright = 0.6f;
    renderNote(k, note(0, 0.1, 45), 0.f, 1, s);
    out.push_back({"se9.wav", finish(s, 0.f, 0, -2)});
  }
  {  // se10: a match, a sparkling rising arpeggio.
    Stereo s = buffer(0.9);
    Patch p = chime();
    p.fmRatio = 3.0f;
    const float notes[] = {84, 88, 91, 96, 100};
    for (int i = 0; i < 5; ++i)
      renderNote(p, note(0.035 * i, 0.05, notes[i], 0.7f + 0.05f * static_cast<float>(i)),
                 -0.4f + 0.2f * static_cast<float>(i), static_cast<std::uint32_t>(i + 1), s);
    Patch sp = blip(0.125f, 0.03f);
    for (int i = 0; i < 5; ++i)
      renderNote(sp, note(0.035 * i + 0.01, 0.02, notes[i] + 12, 0.25f), 0.4f - 0.2f * static_cast<float>(i),
                 static_cast<std::uint32_t>(i + 10), s);
    out.push_back({"se10.wav", finish(s, 0.3f, 0.6, 0)});
  }
  return out;
}

}  // namespace gs
