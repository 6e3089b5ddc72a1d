// The sound generator's small synthesiser: voices (oscillators, envelopes, filters, noise drums)
// rendered note by note, and the bus effects (room reverb, ping-pong delay, tape wobble).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gs {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// A stereo signal at kRate.
struct Stereo {
  std::vector<float> l, r;
  Stereo() = default;
  explicit Stereo(std::size_t n) : l(n, 0.f), r(n, 0.f) {}
  std::size_t size() const { return l.size(); }
  void resize(std::size_t n) {
    l.resize(n, 0.f);
    r.resize(n, 0.f);
  }
};

enum class Wave {
  Pulse,  // band-limited pulse (duty 0.5 = square)
  Saw,    // band-limited sawtooth
  Tri,    // triangle
  Sine,
  Fm,         // two-operator FM: sine carrier, sine modulator at fmRatio
  Pluck,      // plucked string (noise burst in a tuned delay loop)
  Kick,       // sine with a falling pitch and a click
  Snare,      // short tone body and band-passed noise
  HatClosed,  // metallic square cluster and high noise, short
  HatOpen,    // the same, long
  Clap,       // three quick noise bursts and a tail
  Crash,      // long metallic noise
  Tom,        // tuned drum with a pitch drop
  Shaker,     // soft band-passed noise
  Noise,      // plain filtered noise (effects)
};

struct Patch {
  Wave wave = Wave::Pulse;
  float duty = 0.5f;
  int unison = 1;         // oscillators per note, spread by detune and width
  float detune = 0.f;     // total spread in cents
  float width = 0.f;      // stereo spread of the unison voices (0..1)
  float fmRatio = 1.f;    // modulator frequency / carrier frequency
  float fmIndex = 0.f;    // modulation index at the start of the note
  float fmSustain = 0.f;  // modulation index the start value decays to
  float fmDecay = 0.2f;   // seconds for the index to fall by e
  float attack = 0.003f, decay = 0.2f, sustain = 0.7f, release = 0.08f;  // seconds, level
  float cutoff = 0.f;                                                    // low-pass cut-off in Hz (0 = no filter)
  float resonance = 0.f;                                                 // 0..0.9
  float filterEnv = 0.f;  // octaves added at the note start, falling with filterDecay
  float filterDecay = 0.2f;
  float filterSweep = 0.f;  // octaves added linearly over the note's length (rising pads)
  float keyTrack = 0.f;     // how far the cut-off follows the pitch (0..1)
  float vibDepth = 0.f;     // semitones
  float vibRate = 5.f;      // Hz
  float vibDelay = 0.25f;   // seconds before the vibrato fades in
  float pitchDrop = 0.f;    // semitones above the note at the start, falling with pitchDecay
  float pitchDecay = 0.05f;
  float slide = 0.f;    // semitones per second, for effects
  float bright = 0.5f;  // pluck / drum brightness (0..1)
  float gain = 1.f;
};

struct Note {
  double t = 0;      // start, seconds
  double dur = 0;    // gate length, seconds (drums ignore it)
  float pitch = 60;  // MIDI note number, may be fractional
  float vel = 0.8f;  // 0..1
};

double midiToHz(double m);

// Samples a note sounds for, release and ringing included.
std::size_t noteLength(const Patch& p, const Note& n);

// Renders one note, panned (-1..1), into out starting at sample start. The noise of a note comes from
// seed, so a note that repeats with the same seed sounds exactly the same.
void renderNote(const Patch& p, const Note& n, float pan, std::uint32_t seed, Stereo& out);

// Feedback-delay-network room/hall reverb, linear and time-invariant; adds the wet signal into `out`.
struct ReverbSettings {
  float time = 1.2f;    // seconds to fall by 60 dB
  float size = 1.f;     // scales the delay lengths
  float damp = 6000.f;  // Hz, high frequencies die faster above this
  float predelay = 0.012f;
};
void applyReverb(const Stereo& in, Stereo& out, const ReverbSettings& s);

// Ping-pong delay with a darkening feedback path: writes only the echoes into `out`, which may be `in`.
void applyDelay(const Stereo& in, Stereo& out, double delaySec, float feedback, float tone);

// Slow pitch wobble of a tape machine: the delay through the machine drifts with two sine LFOs
// whose periods divide `period` samples counted from `origin`, so a looped section stays periodic.
void applyWobble(Stereo& io, float depthMs, double period, double origin);

}  // namespace gs
