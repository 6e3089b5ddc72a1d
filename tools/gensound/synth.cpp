/*
 * Renders notes into a stereo buffer sample by sample and runs the effects over whole buffers.
 * renderNote is the way in: it hands drum waves to renderDrum and runs the others through its own
 * pluck, noise or oscillator branch. Both take their loop length from noteLength and mix through
 * addSample, which adds to what is there, so overlapping notes sum. Each note seeds its own Rng,
 * so the order and number of draws are part of the sound. The effects start from silent delay
 * lines on each call, so a signal has to be passed in one piece.
 */
#include "synth.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace gs {
namespace {

// xorshift32: a small fixed noise source, so every build renders the same samples.
struct Rng {
  std::uint32_t s;
  // Xorshift maps zero to zero, so a zero seed would give a constant output; it is swapped for a
  // non-zero constant.
  explicit Rng(std::uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
  float next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // The top 24 bits fit a float exactly, so the result runs from -1 to just below 1.
    return static_cast<float>(s >> 8) * (2.f / 16777216.f) - 1.f;
  }
};

// sin(2 pi x) for x in cycles: folded to a quarter wave and a ninth-order series (error below 4e-6).
double sinCycles(double x) {
  x -= std::floor(x + 0.5);  // -0.5 .. 0.5
  // Mirrors the outer quarters onto the inner ones, where the series is accurate: 0.4 becomes 0.1,
  // and both have the same sine.
  if (x > 0.25)
    x = 0.5 - x;
  else if (x < -0.25)
    x = -0.5 - x;
  const double y = 2 * kPi * x, y2 = y * y;
  return y * (1 - y2 / 6 * (1 - y2 / 20 * (1 - y2 / 42 * (1 - y2 / 72))));
}

// PolyBLEP correction for a step at phase 0 of an oscillator advancing dt per sample.
double blep(double t, double dt) {
  // Just after the wrap the correction climbs from -1 at t = 0 to 0 at t = dt; just before the
  // wrap it climbs from 0 to 1. Together they spread a jump of 2 over two samples.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

// Topology-preserving state-variable filter (low, band and high outputs).
struct Svf {
  // ic1 and ic2 are the filter's memory. set() leaves them alone, so the cut-off can move during a
  // note without a click. Until set() has run, the coefficients are zero and low and band stay
  // silent.
  double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 2;
  void set(double hz, double res) {
    // tan() grows without bound towards half the sample rate, so the cut-off stops at 19845 Hz.
    hz = std::clamp(hz, 10.0, kRate * 0.45);
    const double g = std::tan(kPi * hz / kRate);
    // k is the damping: 2 without resonance, 0.1 at the 0.95 limit. At 0 the filter would ring
    // without dying away.
    k = 2.0 - 2.0 * std::clamp(res, 0.0, 0.95);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  // Returns low; band and high through the references.
  double run(double v0, double& band, double& high) {
    const double v3 = v0 - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    band = v1;
    high = v0 - k * v1 - v2;
    return v2;
  }
  double low(double v0) {
    double b, h;
    return run(v0, b, h);
  }
  double bandp(double v0) {
    double b, h;
    run(v0, b, h);
    return b;
  }
  double highp(double v0) {
    double b, h;
    run(v0, b, h);
    return h;
  }
};

// Equal-power panning: the squares of the two gains add up to 2 at every position. The centre
// gives 1 and 1, hard left gives about 1.41 and 0.
void panGains(float pan, float& gl, float& gr) {
  const double a = (std::clamp(pan, -1.f, 1.f) + 1.0) * kPi / 4.0;
  gl = static_cast<float>(std::cos(a) * std::sqrt(2.0));
  gr = static_cast<float>(std::sin(a) * std::sqrt(2.0));
}

// Six detuned square waves: the metallic core of hats and cymbals.
struct Metal {
  std::array<double, 6> ph{};
  std::array<double, 6> inc{};
  // Draws six random start phases from the caller's rng, which moves the noise that follows. The
  // scale multiplies the six frequencies, so 2 raises the cluster by an octave.
  Metal(double scale, Rng& rng) {
    static constexpr std::array<double, 6> f = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    for (std::size_t i = 0; i < 6; ++i) {
      inc[i] = f[i] * scale / kRate;
      ph[i] = (rng.next() + 1.0) * 0.5;
    }
  }
  double next() {
    double s = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      ph[i] += inc[i];
      if (ph[i] >= 1.0) ph[i] -= 1.0;
      s += ph[i] < 0.5 ? 1.0 : -1.0;
    }
    return s / 6.0;
  }
};

// Drops what falls past the end of the buffer instead of growing it, so the caller sizes the
// buffer for the last note's tail.
void addSample(Stereo& out, std::size_t i, double l, double r) {
  if (i < out.size()) {
    out.l[i] += static_cast<float>(l);
    out.r[i] += static_cast<float>(r);
  }
}

// Decides which renderer a wave gets. A new drum has to be added here as well as in renderDrum and
// noteLength; otherwise it reaches the oscillator switch, whose default produces silence.
bool isDrum(Wave w) {
  switch (w) {
    case Wave::Kick:
    case Wave::Tom:
    case Wave::Snare:
    case Wave::HatClosed:
    case Wave::HatOpen:
    case Wave::Clap:
    case Wave::Crash:
    case Wave::Shaker:
      return true;
    default:
      return false;
  }
}

// Runs a set of envelopes that start at 1 and shrink by a constant factor per sample; the wave's
// case picks the ones it needs. The note's gate length plays no part, only the patch's decay does.
void renderDrum(const Patch& p, const Note& n, float pan, std::uint32_t seed, Stereo& out) {
  Rng rng(seed);
  const auto start = static_cast<std::size_t>(std::llround(n.t * kRate));
  float gl, gr;
  panGains(pan, gl, gr);
  const double amp = p.gain * n.vel;
  const double f0 = midiToHz(n.pitch);
  const double decay = std::max(0.005f, p.decay);
  Svf f1, f2;
  const std::size_t count = noteLength(p, n);
  double ph = 0;
  // Built for every drum, so even a kick uses up six random values before its first noise sample.
  // Building it only for the metallic waves would change the noise of the others.
  Metal metal(std::exp2((n.pitch - 60.0) / 12.0), rng);
  if (p.wave == Wave::Snare) {
    f1.set(1400 + 5000 * p.bright, 0.1);
    f2.set(900, 0.0);
  } else if (p.wave == Wave::HatClosed || p.wave == Wave::HatOpen) {
    f1.set(6500 + 3000 * p.bright, 0.3);
    f2.set(7000, 0.0);
  } else if (p.wave == Wave::Clap) {
    f1.set(1100 + 800 * p.bright, 0.55);
  } else if (p.wave == Wave::Crash) {
    f1.set(3500 + 3000 * p.bright, 0.1);
    f2.set(5000, 0.2);
  } else if (p.wave == Wave::Shaker) {
    f1.set(5000 + 3000 * p.bright, 0.4);
  } else {
    f1.set(2500, 0.0);
  }
  // Exponential envelopes as per-sample multipliers.
  const auto coef = [](double tau) { return std::exp(-1.0 / (std::max(tau, 1e-4) * kRate)); };
  // Each factor brings its envelope down to 1/e, about 0.37, after the given number of seconds.
  const double cMain = coef(decay), cPitch = coef(p.pitchDecay), cClick = coef(0.004), cTom = coef(0.03);
  const double cSnTone = coef(0.055), cSnPitch = coef(0.02), cBurst = coef(0.0045);
  double eMain = 1, ePitch = 1, eClick = 1, eTom = 1, eSnTone = 1, eSnPitch = 1, eTail = 1;
  std::array<double, 3> eBurst = {1, 1, 1};
  double f = f0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double s = 0;
    switch (p.wave) {
      case Wave::Kick:
      case Wave::Tom: {
        // The pitch is refreshed every eighth sample to save exp2 calls. With a drop of 12
        // semitones, a 50 Hz drum starts at 100 Hz and falls back towards 50.
        if ((i & 7) == 0) f = f0 * std::exp2(p.pitchDrop / 12.0 * ePitch);
        ph += f / kRate;
        const double body = sinCycles(ph) * eMain;
        const double click = f1.low(rng.next()) * eClick * p.bright;
        // Soft clipping; dividing by tanh(1.4) keeps an input of 1 at an output of 1.
        s = std::tanh(1.4 * (body + click)) / std::tanh(1.4);
        if (p.wave == Wave::Tom) s += 0.15 * f1.low(rng.next()) * eTom;
        break;
      }
      case Wave::Snare: {
        if ((i & 7) == 0) f = f0 * std::exp2(p.pitchDrop / 12.0 * eSnPitch);
        ph += f / kRate;
        const double tone = sinCycles(ph) * eSnTone;
        // A low-pass followed by a 900 Hz high-pass leaves a band of noise whose upper edge
        // follows the brightness.
        const double nz = f2.highp(f1.low(rng.next()));
        s = 0.55 * tone + 0.9 * nz * eMain;
        break;
      }
      case Wave::HatClosed:
      case Wave::HatOpen: {
        const double m = f1.bandp(metal.next());
        const double nz = f2.highp(rng.next());
        s = (1.4 * m + 0.5 * nz) * eMain * std::min(1.0, t / 0.0005);
        break;
      }
      case Wave::Clap: {
        double env = 0;
        for (std::size_t b = 0; b < 3; ++b) {
          // The bursts start at 0, 11 and 22 ms. Each one begins to decay only at its own start,
          // so all three strike at full level.
          if (t >= 0.011 * static_cast<double>(b)) {
            env += eBurst[b];
            eBurst[b] *= cBurst;
          }
        }
        // The tail has its own envelope because eMain has been decaying since the first sample;
        // eTail is still 1 when the tail comes in at 30 ms.
        if (t > 0.03) {
          env += 0.8 * eTail;
          eTail *= cMain;
        }
        s = 1.6 * f1.bandp(rng.next()) * env;
        break;
      }
      case Wave::Crash: {
        const double m = f1.bandp(metal.next());
        const double nz = f2.highp(rng.next());
        s = (0.9 * m + 0.6 * nz) * eMain * std::min(1.0, t / 0.001);
        break;
      }
      case Wave::Shaker: {
        s = 1.2 * f1.bandp(rng.next()) * std::min(1.0, t / 0.008) * eMain;
        break;
      }
      default:
        break;
    }
    eMain *= cMain;
    ePitch *= cPitch;
    eClick *= cClick;
    eTom *= cTom;
    eSnTone *= cSnTone;
    eSnPitch *= cSnPitch;
    // Fade the last 5 ms so a drum's end never clicks.
    const double left = static_cast<double>(count - i) / kRate;
    if (left < 0.005) s *= left / 0.005;
    addSample(out, start + i, s * amp * gl, s * amp * gr);
  }
}

}  // namespace

// Note 69 is 440 Hz and 12 semitones double it, so 81 gives 880 Hz. Fractional notes work too,
// which the pitch slides and vibrato rely on.
double midiToHz(double m) { return 440.0 * std::exp2((m - 69.0) / 12.0); }

std::size_t noteLength(const Patch& p, const Note& n) {
  const double decay = std::max(0.005f, p.decay);
  double len;
  switch (p.wave) {
    case Wave::Kick:
    case Wave::Tom:
    case Wave::HatClosed:
    case Wave::HatOpen:
    case Wave::Shaker:
      len = decay * 7 + 0.01;
      break;
    case Wave::Snare:
      len = std::max(decay * 6, 0.35);
      break;
    case Wave::Clap:
      len = 0.03 + decay * 6;
      break;
    case Wave::Crash:
      len = decay * 6;
      break;
    default:
      // The 4 ms minimum release has to match the one in renderNote, or the loop would end before
      // or after the fade does.
      len = std::max(0.0, n.dur) + std::max(0.004f, p.release);
      break;
  }
  return static_cast<std::size_t>(len * kRate);
}

void renderNote(const Patch& p, const Note& n, float pan, std::uint32_t seed, Stereo& out) {
  if (isDrum(p.wave)) {
    renderDrum(p, n, pan, seed, out);
    return;
  }
  Rng rng(seed);
  const auto start = static_cast<std::size_t>(std::llround(n.t * kRate));
  const double gate = std::max(0.0, n.dur);
  const double rel = std::max(0.004f, p.release);
  const std::size_t count = noteLength(p, n);
  const int uni = std::max(1, p.unison);

  struct Osc {
    double ph = 0, mph = 0, ratio = 1;
    float gl = 1, gr = 1;
  };
  std::vector<Osc> osc(static_cast<std::size_t>(uni));
  for (int k = 0; k < uni; ++k) {
    Osc& o = osc[static_cast<std::size_t>(k)];
    // Places the voices evenly from -0.5 to 0.5: three voices with a detune of 20 cents sit at
    // -10, 0 and +10. A lone voice stays in the middle, which also avoids dividing by zero.
    const double spread = uni > 1 ? static_cast<double>(k) / (uni - 1) - 0.5 : 0.0;
    o.ratio = std::exp2(p.detune * spread / 1200.0);
    // Random phases keep unison voices from starting as one loud peak. A single voice starts at
    // phase 0 and draws nothing from the rng.
    o.ph = uni > 1 ? (rng.next() + 1.0) * 0.5 : 0.0;
    panGains(static_cast<float>(pan + p.width * 2.0 * spread), o.gl, o.gr);
  }
  // Voices with unrelated phases add in power, so dividing by the square root keeps the loudness
  // about level as unison grows.
  const double uniGain = 1.0 / std::sqrt(static_cast<double>(uni));

  // Plucked string: a delay loop one period long, excited by a filtered noise burst.
  std::vector<float> loop;
  double loopLen = 0;
  std::size_t loopPos = 0;
  double loopGain = 1;
  if (p.wave == Wave::Pluck) {
    loopLen = kRate / midiToHz(n.pitch) - 0.5;  // the two-point average adds half a sample
    // Two slots more than the whole part of the delay, so that both samples read for the
    // interpolation are older than the slot about to be overwritten.
    const auto sz = static_cast<std::size_t>(loopLen) + 2;
    loop.assign(sz, 0.f);
    double lp = 0;
    // A brighter patch lets more high frequencies into the burst: c runs from 0.2 to 0.95.
    const double c = 0.2 + 0.75 * p.bright;
    for (std::size_t i = 0; i < sz; ++i) {
      lp += c * (rng.next() - lp);
      loop[i] = static_cast<float>(lp);
    }
    // The loss per trip round the loop, chosen so the string falls by 60 dB in p.decay seconds. At
    // 440 Hz and 1 s that is about 0.984 per period.
    loopGain = std::pow(10.0, -3.0 * (kRate / midiToHz(n.pitch)) / (std::max(0.05f, p.decay) * kRate));
  }

  Svf fl, fr;
  const bool filtered = p.cutoff > 0.f;
  double held = 0;    // envelope level while the gate is open
  double relEnv = 1;  // release multiplier once it has closed
  // exp(-6.9) is about 0.001, so the note is 60 dB down when the release, and with it the loop,
  // ends.
  const double relCoef = std::exp(-6.9 / (rel * kRate));
  const double amp = p.gain * n.vel * uniGain;
  double prevD = 0;
  Svf nf;
  // Exponential segments run as per-sample multipliers; pitch and filter move at a control rate.
  const double decayCoef = std::exp(-1.0 / (std::max(1e-3f, p.decay) * kRate));
  const double fmCoef = std::exp(-1.0 / (std::max(1e-3f, p.fmDecay) * kRate));
  double decayEnv = 1, fmEnv = 1;
  double hz = midiToHz(n.pitch);
  const bool moving = p.pitchDrop != 0.f || p.slide != 0.f || p.vibDepth > 0.f;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Envelope: linear attack, exponential decay to the sustain level, exponential release.
    if (t < gate) {
      if (t < p.attack) {
        held = t / std::max(1e-4f, p.attack);
      } else {
        // The decay multiplier only starts to shrink once the attack is over, so the level leaves
        // from 1 without a step.
        held = p.sustain + (1.0 - p.sustain) * decayEnv;
        decayEnv *= decayCoef;
      }
    } else {
      // held keeps its last value once the gate closes, so the release starts from wherever the
      // envelope was, even in the middle of the attack.
      relEnv *= relCoef;
    }
    const double level = held * relEnv;
    const double fmIdx = p.fmSustain + (p.fmIndex - p.fmSustain) * fmEnv;
    fmEnv *= fmCoef;
    // Pitch: note, start drop, slide, delayed vibrato.
    if (moving && (i & 7) == 0) {
      double pitch = n.pitch + p.pitchDrop * std::exp(-t / std::max(1e-3f, p.pitchDecay)) + p.slide * t;
      if (p.vibDepth > 0.f && t > p.vibDelay) {
        // The vibrato grows over 0.3 s and its sine starts at zero, so the pitch does not jump
        // when the delay ends.
        const double fade = std::min(1.0, (t - p.vibDelay) / 0.3);
        pitch += p.vibDepth * fade * sinCycles(p.vibRate * (t - p.vibDelay));
      }
      hz = midiToHz(pitch);
    }
    // Sample 0 passes this test, so the filters have their coefficients before they first run.
    if (filtered && (i & 15) == 0) {
      double oct = p.filterEnv * std::exp(-t / std::max(1e-3f, p.filterDecay));
      // The sweep reaches its full amount when the gate closes and holds it through the release. A
      // zero gate would divide by zero.
      if (gate > 0) oct += p.filterSweep * std::min(1.0, t / gate);
      // With keyTrack at 1, a note an octave above 60 doubles the cut-off. Velocity scales it as
      // well, and 0.75 leaves it unchanged.
      const double c = p.cutoff * std::exp2(oct + p.keyTrack * (n.pitch - 60.0) / 12.0) * (0.7 + 0.4 * n.vel);
      fl.set(c, p.resonance);
      fr.set(c, p.resonance);
    }
    double l = 0, r = 0;
    if (p.wave == Wave::Pluck) {
      // Read one period back (linear interpolation) and average two neighbours: the string's loss.
      double y;
      // The first pass plays the burst as it is and writes it back; the averaging and the loss
      // begin with the second.
      if (i < loop.size()) {
        y = loop[i];
      } else {
        // For 440 Hz loopLen is about 99.73 and the loop has 101 slots, so rd lies 1.27 slots
        // ahead of loopPos. That falls between the samples written 100 and 99 steps ago, which
        // gives the fractional delay.
        const double rd = static_cast<double>(loopPos) + static_cast<double>(loop.size()) - loopLen;
        const auto i0 = static_cast<std::size_t>(rd) % loop.size();
        const auto i1 = (i0 + 1) % loop.size();
        const double fr0 = rd - std::floor(rd);
        const double d = loop[i0] * (1 - fr0) + loop[i1] * fr0;
        y = 0.5 * (d + prevD) * loopGain;
        prevD = d;
      }
      loop[loopPos] = static_cast<float>(y);
      loopPos = (loopPos + 1) % loop.size();
      // The string dies away by itself, so attack and sustain are not applied, only a 2 ms fade-in
      // and the release.
      const double e = std::min(1.0, t / 0.002) * relEnv;
      l = y * e * osc[0].gl;
      r = y * e * osc[0].gr;
    } else if (p.wave == Wave::Noise) {
      // For noise the note's pitch sets the low-pass cut-off, so pitch drop, slide and vibrato
      // sweep the filter.
      if ((i & 15) == 0) nf.set(hz, p.resonance);
      const double s = nf.low(rng.next());
      l = s * level * osc[0].gl;
      r = s * level * osc[0].gr;
    } else {
      for (Osc& o : osc) {
        const double dt = hz * o.ratio / kRate;
        double s = 0;
        switch (p.wave) {
          case Wave::Saw:
            s = 2 * o.ph - 1 - blep(o.ph, dt);
            break;
          case Wave::Pulse: {
            // ph2 is the phase counted from the falling edge, so the same correction serves both
            // edges. With a duty of 0.25, phase 0.3 gives 0.05.
            double ph2 = o.ph + 1.0 - p.duty;
            if (ph2 >= 1.0) ph2 -= 1.0;
            s = (o.ph < p.duty ? 1.0 : -1.0) + blep(o.ph, dt) - blep(ph2, dt);
            break;
          }
          case Wave::Tri:
            // A triangle has corners but no jumps, so it needs no step correction.
            s = 4.0 * std::abs(o.ph - 0.5) - 1.0;
            break;
          case Wave::Sine:
            s = sinCycles(o.ph);
            break;
          case Wave::Fm: {
            o.mph += dt * p.fmRatio;
            // A high fmRatio can move the modulator by more than one cycle per sample, so the
            // whole part is removed rather than a single 1.
            if (o.mph >= 1.0) o.mph -= std::floor(o.mph);
            s = sinCycles(o.ph + fmIdx / (2 * kPi) * sinCycles(o.mph));
            break;
          }
          default:
            break;
        }
        o.ph += dt;
        if (o.ph >= 1.0) o.ph -= 1.0;
        l += s * o.gl;
        r += s * o.gr;
      }
      l *= level;
      r *= level;
    }
    // The filter follows the envelope and the voice sum, so one per side serves the whole note.
    if (filtered) {
      l = fl.low(l);
      r = fr.low(r);
    }
    addSample(out, start + i, l * amp, r * amp);
  }
}

void applyReverb(const Stereo& in, Stereo& out, const ReverbSettings& s) {
  // At size 1 the lengths are different primes, from 23 to 66 ms, so the echoes of different lines
  // seldom coincide.
  static constexpr std::array<int, 8> base = {1031, 1327, 1523, 1801, 2029, 2311, 2579, 2903};
  constexpr std::size_t N = 8;
  std::array<std::vector<float>, N> line;
  std::array<std::size_t, N> len{}, pos{};
  std::array<double, N> g{}, lp{};
  for (std::size_t i = 0; i < N; ++i) {
    // size has to leave each line at least one sample, because the loop below reads slot 0
    // straight away.
    len[i] = static_cast<std::size_t>(static_cast<double>(base[i]) * s.size);
    line[i].assign(len[i], 0.f);
    // Longer lines lose more per pass, so they all fall by 60 dB in s.time. At 1.2 s the
    // 1031-sample line gets about 0.874.
    g[i] = std::pow(10.0, -3.0 * static_cast<double>(len[i]) / (s.time * kRate));
  }
  const double dampC = 1.0 - std::exp(-2 * kPi * s.damp / kRate);
  // Two input diffusers per side.
  struct Allpass {
    std::vector<float> b;
    std::size_t p = 0;
    double g = 0.6;
    double run(double x) {
      const double d = b[p];
      const double y = -g * x + d;
      b[p] = static_cast<float>(x + g * y);
      if (++p == b.size()) p = 0;
      return y;
    }
  };
  const auto ap = [&](int n) {
    return Allpass{std::vector<float>(static_cast<std::size_t>(static_cast<double>(n) * s.size) + 1, 0.f), 0, 0.6};
  };
  Allpass al1 = ap(142), al2 = ap(379), ar1 = ap(151), ar2 = ap(397);
  // The extra sample keeps the buffer from being empty when the predelay is 0.
  const auto pre = static_cast<std::size_t>(s.predelay * kRate) + 1;
  std::vector<float> pl(pre, 0.f), pr(pre, 0.f);
  std::size_t pp = 0;
  out.resize(in.size());
  for (std::size_t n = 0; n < in.size(); ++n) {
    const double il = pl[pp], ir = pr[pp];
    pl[pp] = in.l[n];
    pr[pp] = in.r[n];
    if (++pp == pre) pp = 0;
    const double dl = al2.run(al1.run(il));
    const double dr = ar2.run(ar1.run(ir));
    std::array<double, N> y{};
    double sum = 0;
    // Every line is read before any is written, since the mix below needs the sum of all eight.
    for (std::size_t i = 0; i < N; ++i) {
      y[i] = line[i][pos[i]];
      sum += y[i];
    }
    double ol = 0, orr = 0;
    for (std::size_t i = 0; i < N; ++i) {
      if (i % 2 == 0)
        ol += (i % 4 == 0 ? y[i] : -y[i]);
      else
        orr += (i % 4 == 1 ? y[i] : -y[i]);
      // Householder mix keeps the network lossless before the per-line gains.
      double v = (y[i] - sum * (2.0 / N)) * g[i];
      // The low-pass sits inside the loop, so high frequencies lose a little more on every pass.
      lp[i] += dampC * (v - lp[i]);
      v = lp[i] + (i % 2 == 0 ? dl : dr) * 0.5;
      line[i][pos[i]] = static_cast<float>(v);
      if (++pos[i] == len[i]) pos[i] = 0;
    }
    out.l[n] += static_cast<float>(ol * 0.5);
    out.r[n] += static_cast<float>(orr * 0.5);
  }
}

// The input enters the left line as mono, the left echo feeds the right line and the right feeds
// back into the left. A click is therefore heard left after one delay, right after two and left
// again after three, quieter and darker at each step.
void applyDelay(const Stereo& in, Stereo& out, double delaySec, float feedback, float tone) {
  const auto d = std::max<std::size_t>(1, static_cast<std::size_t>(delaySec * kRate));
  std::vector<float> bl(d, 0.f), br(d, 0.f);
  std::size_t p = 0;
  double lpl = 0, lpr = 0;
  const double c = 1.0 - std::exp(-2 * kPi * tone / kRate);
  out.resize(in.size());
  for (std::size_t n = 0; n < in.size(); ++n) {
    const double yl = bl[p], yr = br[p];
    lpl += c * (yl - lpl);
    lpr += c * (yr - lpr);
    bl[p] = static_cast<float>(0.5 * (in.l[n] + in.r[n]) + feedback * lpr);
    br[p] = static_cast<float>(feedback * lpl);
    if (++p == d) p = 0;
    // Overwrites only after both input samples of this step have been read, which is what allows
    // out and in to be the same buffer.
    out.l[n] = static_cast<float>(yl);
    out.r[n] = static_cast<float>(yr);
  }
}

void applyWobble(Stereo& io, float depthMs, double period, double origin) {
  if (depthMs <= 0.f || period <= 0) return;
  const double secs = period / kRate;
  // Whole cycles per period make the wobble meet itself at the loop point. For 8 s, 4.4 becomes 4
  // cycles here and 24.8 becomes 25 below.
  const double k1 = std::max(1.0, std::round(secs * 0.55));  // slow wow
  const double k2 = std::max(1.0, std::round(secs * 3.1));   // faint flutter
  const double depth = depthMs * 0.001 * kRate;
  // The reads lag behind the writes, so without a copy they would pick up samples that have
  // already been shifted.
  const Stereo src = io;
  for (std::size_t n = 0; n < io.size(); ++n) {
    const double x = (static_cast<double>(n) - origin) / period;
    // The two sines add up to at most 1 in size, so the delay stays between 0 and twice the depth
    // and never reads ahead of n.
    const double d = depth * (1.0 + 0.8 * std::sin(2 * kPi * k1 * x) + 0.2 * std::sin(2 * kPi * k2 * x + 1.0));
    const double rd = static_cast<double>(n) - d;
    if (rd < 0) {
      io.l[n] = io.r[n] = 0.f;
      continue;
    }
    const auto i0 = static_cast<std::size_t>(rd);
    const double f = rd - static_cast<double>(i0);
    // With a delay near zero the last sample has no right neighbour, so it is used twice.
    const std::size_t i1 = std::min(i0 + 1, src.size() - 1);
    io.l[n] = static_cast<float>(src.l[i0] * (1 - f) + src.l[i1] * f);
    io.r[n] = static_cast<float>(src.r[i0] * (1 - f) + src.r[i1] * f);
  }
}

}  // namespace gs
