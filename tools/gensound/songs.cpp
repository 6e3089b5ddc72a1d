/*
 * Turns songs written as text into finished stereo audio. The table in pieces() pairs a song's
 * timing and chord string with an arranging function, and renderPiece() checks the timing, builds
 * a Score on that grid, lets the arranger fill it, then renders and masters the result. An
 * arranger adds tracks from the patch builders, keeps their indices, writes notes by bar number
 * and returns the Mix for the effects. Chord-relative parts take their pitches from the Score's
 * chord string, whereas melodies are fixed note names, so a changed chord moves the accompaniment
 * but not the tune.
 */
#include "songs.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "audio_io.h"

namespace gs {
namespace {

// Lets a Line be written in one expression with trailing settings left out. The defaults repeat
// those in Line itself, so an omitted argument means the same as in Line{}; change both together.
Line line(int unit, int transpose = 0, float vel = 0.8f, float gate = 0.92f, int split = 0, int alt = 0) {
  Line l;
  l.unit = unit;
  l.transpose = transpose;
  l.vel = vel;
  l.gate = gate;
  l.split = split;
  l.alt = alt;
  return l;
}

// ---- Instruments -------------------------------------------------------------------------------

Patch squareLead(float duty) {
  // The vibrato starts late, so quick notes stay straight and held notes begin to waver. A small
  // duty gives a thinner tone: the hurried arrangements use 0.25 where the calmer lead of the
  // first song has 0.5.
  Patch p;
  p.wave = Wave::Pulse;
  p.duty = duty;
  p.unison = 2;
  p.detune = 8;
  p.width = 0.3f;
  p.attack = 0.004f;
  p.decay = 0.3f;
  p.sustain = 0.65f;
  p.release = 0.09f;
  p.cutoff = 1800;
  p.keyTrack = 0.6f;
  p.filterEnv = 1.2f;
  p.filterDecay = 0.12f;
  p.vibDepth = 0.14f;
  p.vibRate = 5.6f;
  p.vibDelay = 0.22f;
  return p;
}

// Sustain is zero, so a note dies away by itself however long it is held. Release equals decay, so
// ending the note early doesn't choke the ring; the gate of a bell line therefore matters little.
Patch bell(float ratio, float decay) {
  Patch p;
  p.wave = Wave::Fm;
  p.fmRatio = ratio;
  p.fmIndex = 2.6f;
  p.fmSustain = 0.25f;
  p.fmDecay = 0.35f;
  p.attack = 0.002f;
  p.decay = decay;
  p.sustain = 0.0f;
  p.release = decay;
  return p;
}

// `bite` drives both the FM depth and the filter envelope, so one number goes from round to
// aggressive. At 0.2 the index is 1.6 and the envelope 0.2; at 1.0 they are 3.2 and 1.0.
Patch fmBass(float bite) {
  Patch p;
  p.wave = Wave::Fm;
  p.fmRatio = 1.0f;
  p.fmIndex = 1.2f + 2.0f * bite;
  p.fmSustain = 0.5f;
  p.fmDecay = 0.09f;
  p.attack = 0.003f;
  p.decay = 0.35f;
  p.sustain = 0.75f;
  p.release = 0.06f;
  p.cutoff = 900;
  p.keyTrack = 0.5f;
  p.filterEnv = 1.0f * bite;
  p.filterDecay = 0.1f;
  return p;
}

// Sets no filter or FM values, so those stay at the Patch defaults. It serves the calm
// arrangements, where fmBass would stand out too much.
Patch triBass() {
  Patch p;
  p.wave = Wave::Tri;
  p.attack = 0.004f;
  p.decay = 0.5f;
  p.sustain = 0.8f;
  p.release = 0.1f;
  return p;
}

// The long release outlasts the attack of the next chord, so consecutive chords overlap and blend
// instead of leaving a gap at the bar line.
Patch softPad(float cutoff) {
  Patch p;
  p.wave = Wave::Saw;
  p.unison = 3;
  p.detune = 16;
  p.width = 0.8f;
  p.attack = 0.35f;
  p.decay = 1.2f;
  p.sustain = 0.8f;
  p.release = 0.7f;
  p.cutoff = cutoff;
  p.resonance = 0.1f;
  p.keyTrack = 0.2f;
  return p;
}

// The hurried versions' pad: the filter opens over every chord.
Patch tensionPad() {
  // Starts from softPad to keep its unison, detune and width, then overrides what makes it
  // restless. The low starting cutoff leaves room for the upward sweep, and the shorter release
  // keeps one sweep from smearing into the next.
  Patch p = softPad(380);
  p.attack = 0.2f;
  p.resonance = 0.45f;
  p.filterSweep = 2.6f;
  p.release = 0.3f;
  return p;
}

// With no sustain and a 0.09 s decay the hit is over quickly, whatever the length of the written
// note.
Patch stab() {
  Patch p;
  p.wave = Wave::Pulse;
  p.duty = 0.35f;
  p.attack = 0.002f;
  p.decay = 0.09f;
  p.sustain = 0.0f;
  p.release = 0.05f;
  p.cutoff = 2600;
  p.filterEnv = 0.8f;
  p.filterDecay = 0.05f;
  return p;
}

// The narrow pulse and short envelope keep fast arpeggios distinct even when a token lasts a
// single sixteenth.
Patch chipArp() {
  Patch p;
  p.wave = Wave::Pulse;
  p.duty = 0.125f;
  p.attack = 0.002f;
  p.decay = 0.07f;
  p.sustain = 0.25f;
  p.release = 0.04f;
  p.cutoff = 5000;
  return p;
}

// `ring` becomes the decay time, so a larger value lets the string sound longer under the
// following notes.
Patch pluck(float bright, float ring) {
  Patch p;
  p.wave = Wave::Pluck;
  p.bright = bright;
  p.decay = ring;
  p.release = 0.25f;
  return p;
}

// The FM depth falls faster (0.4) than the level (1.1), so a bright strike mellows while the note
// is still sounding.
Patch ePiano() {
  Patch p;
  p.wave = Wave::Fm;
  p.fmRatio = 1.0f;
  p.fmIndex = 1.6f;
  p.fmSustain = 0.2f;
  p.fmDecay = 0.4f;
  p.unison = 2;
  p.detune = 7;
  p.width = 0.6f;
  p.attack = 0.003f;
  p.decay = 1.1f;
  p.sustain = 0.3f;
  p.release = 0.45f;
  return p;
}

// The soft attack takes the edge off note starts, which suits slow tunes; a fast repeated line
// would lose definition with it.
Patch flute() {
  Patch p;
  p.wave = Wave::Tri;
  p.attack = 0.05f;
  p.decay = 0.4f;
  p.sustain = 0.85f;
  p.release = 0.18f;
  p.cutoff = 2400;
  p.keyTrack = 0.5f;
  p.vibDepth = 0.18f;
  p.vibRate = 5.0f;
  p.vibDelay = 0.3f;
  return p;
}

// The attack is slower still than the flute's and the FM index low, which leaves a nearly pure,
// breathy onset.
Patch ocarina() {
  Patch p;
  p.wave = Wave::Fm;
  p.fmRatio = 2.0f;
  p.fmIndex = 0.6f;
  p.fmSustain = 0.35f;
  p.fmDecay = 0.3f;
  p.attack = 0.07f;
  p.decay = 0.6f;
  p.sustain = 0.8f;
  p.release = 0.3f;
  p.vibDepth = 0.16f;
  p.vibRate = 4.6f;
  p.vibDelay = 0.35f;
  return p;
}

// Holds track indices returned by Score::addTrack, not instruments. They belong to the Score given
// to addKit and mean nothing for another one.
struct Kit {
  int kick, snare, hat, open, clap, crash, tom, shaker;
};

Kit addKit(Score& s, float level, float room) {
  Kit k{};
  Patch p;
  p.wave = Wave::Kick;
  p.pitchDrop = 30;
  p.pitchDecay = 0.028f;
  p.decay = 0.13f;
  p.bright = 0.5f;
  k.kick = s.addTrack(p, 0.7f * level, 0.f, 0.05f * room, 0.f);
  // Start again from a default Patch, or the kick's pitch decay would carry over into the snare.
  p = Patch{};
  p.wave = Wave::Snare;
  p.pitchDrop = 5;
  p.decay = 0.1f;
  p.bright = 0.8f;
  k.snare = s.addTrack(p, 0.8f * level, 0.05f, 0.35f * room, 0.f);
  p = Patch{};
  p.wave = Wave::HatClosed;
  p.decay = 0.03f;
  p.bright = 0.5f;
  k.hat = s.addTrack(p, 0.5f * level, 0.25f, 0.12f * room, 0.f);
  // No reset here on purpose: the open hat is the closed one with a longer decay and the same
  // brightness, at the same place in the stereo field.
  p.wave = Wave::HatOpen;
  p.decay = 0.2f;
  k.open = s.addTrack(p, 0.28f * level, 0.25f, 0.2f * room, 0.f);
  p = Patch{};
  p.wave = Wave::Clap;
  p.decay = 0.09f;
  p.bright = 0.4f;
  k.clap = s.addTrack(p, 0.5f * level, -0.05f, 0.4f * room, 0.f);
  p = Patch{};
  p.wave = Wave::Crash;
  p.decay = 0.6f;
  p.bright = 0.5f;
  k.crash = s.addTrack(p, 0.2f * level, -0.3f, 0.3f * room, 0.f);
  p = Patch{};
  p.wave = Wave::Tom;
  p.pitchDrop = 6;
  p.pitchDecay = 0.07f;
  p.decay = 0.16f;
  p.bright = 0.3f;
  k.tom = s.addTrack(p, 0.5f * level, 0.f, 0.35f * room, 0.f);
  p = Patch{};
  p.wave = Wave::Shaker;
  p.decay = 0.035f;
  p.bright = 0.5f;
  k.shaker = s.addTrack(p, 0.38f * level, -0.35f, 0.15f * room, 0.f);
  return k;
}

// The last beat of a bar as a drum fill leading into the next bar (16 steps a bar).
void fill(Score& s, const Kit& k, int bar, bool big) {
  // The big fill begins at step 8 and so takes the last two beats, with toms falling 52, 48, 45 on
  // steps 8, 10 and 12; the small one begins at step 12. Both go on top of the bar's regular
  // drums. The strings are 16 characters, so the songs with 12-step bars write their own fills.
  if (big) {
    s.drums(k.snare, bar, 1, "........xxXxXXXX", 55, 0.8f);
    s.drums(k.tom, bar, 1, "........x.......", 52, 0.9f);
    s.drums(k.tom, bar, 1, "..........x.....", 48, 0.9f);
    s.drums(k.tom, bar, 1, "............x...", 45, 0.9f);
  } else {
    s.drums(k.snare, bar, 1, "............xxXX", 55, 0.6f);
  }
}

// ---- ツミアゲノウタ: C major, 100 bpm, bouncy -------------------------------------------------
// Intro 2 bars (4.8 s); body: A 8, B 8, break 4, turnaround 4.

constexpr const char* kTumiChords =
    "F | G |"
    " C | F | G | C | Am | F | D7 | G |"
    " F | G | Em | Am | Dm7 | G | C | C7 |"
    " F | G | Em | Am |"
    " Dm7 | Em7 | F | G";

// Eight tokens a bar, two steps each, fill the 16-step bar. The '|' signs are ignored when
// parsing, so one token too many or too few shifts everything after it instead of being caught at
// the bar line. The F#5 in the seventh bar is the third of the D7 beneath it; changing either
// alone makes them clash.
constexpr const char* kTumiA =
    "E5 . G5 . C6 - B5 A5 | A5 - G5 F5 A5 - . . | G5 . D5 . G5 - F5 E5 | E5 - - - C5 . . . |"
    "C5 . E5 . A5 - G5 E5 | F5 - E5 D5 C5 - A4 . | F#5 . A5 . C6 - B5 A5 | B5 - A5 G5 D5 - - .";
// The closing A#5 is the seventh of C7 and pulls into the F chord that opens the break.
constexpr const char* kTumiB =
    "C6 - A5 - F5 - A5 - | B5 - G5 - D5 - G5 - | B5 - - G5 E5 - G5 - | A5 - - - - - . . |"
    "F5 . A5 . C6 . D6 . | D6 - C6 B5 A5 - G5 - | G5 . E5 . C5 . E5 . | G5 - - - A#5 - - -";
constexpr const char* kTumiBreak = "A5 - - - - - - - | B5 - - - - - - - | G5 - - - - - - - | E5 - - - C5 - - -";
// Ends over G, the dominant, so that the jump back to the C chord at the start of the body sounds
// like a resolution.
constexpr const char* kTumiEnd = "D5 . F5 . A5 . C6 . | E5 . G5 . B5 . D6 . | F5 . A5 . C6 - A5 - | B5 - D6 - G5 - - -";

// `h` selects the hurried version. Both versions keep the same tempo, bar layout and chords and
// differ in patches, gains, note density and octave.
Mix tumi(Score& s, bool h) {
  // Swing moves the odd sixteenths. Lines with a unit of 2 start on even steps and stay put; the
  // lilt comes from what falls between, such as the shaker and the one-step bass.
  s.setSwing(0.16);
  // Section starts as bars counted from the start of the file: with a two-bar intro these are 2,
  // 10, 18 and 22. They must agree with the order of the chord string, and the section lengths
  // must add up to N, here 8 + 8 + 4 + 4 = 24.
  const int A = s.bodyBar(0), B = s.bodyBar(8), BR = s.bodyBar(16), E = s.bodyBar(20), N = s.bodyBars();
  const Kit k = addKit(s, h ? 1.0f : 0.9f, 1.0f);
  const int lead = s.addTrack(squareLead(h ? 0.25f : 0.5f), h ? 0.15f : 0.19f, 0.f, 0.18f, 0.2f);
  Patch gp = bell(4.0f, 0.5f);
  // Softer than the plain bell, because this track often doubles the lead and should add shimmer
  // without covering it.
  gp.fmIndex = 1.8f;
  const int glock = s.addTrack(gp, 0.12f, 0.3f, 0.3f, 0.25f);
  const int bass = s.addTrack(fmBass(h ? 0.8f : 0.5f), 0.42f, 0.f, 0.02f, 0.f);
  const int st = s.addTrack(stab(), 0.1f, -0.25f, 0.2f, 0.1f);
  const int pad = s.addTrack(softPad(h ? 1400.f : 1000.f), 0.05f, 0.f, 0.4f, 0.f);

  // Intro: chords and bass, a pickup and a fill.
  s.pad(pad, 0, 2, 53, 0.7f);
  // A pattern plays one degree per token, so a triad takes three calls with the same rhythm on one
  // track. The leading rest puts the hits on steps 2, 6, 10 and 14, between the beats.
  s.pattern(st, 0, 2, ". 1 . 1 . 1 . 1", 60, line(2, 0, 0.7f, 0.5f));
  s.pattern(st, 0, 2, ". 3 . 3 . 3 . 3", 60, line(2, 0, 0.7f, 0.5f));
  s.pattern(st, 0, 2, ". 5 . 5 . 5 . 5", 60, line(2, 0, 0.7f, 0.5f));
  // Four tokens of two steps last half a bar, so the figure repeats twice per bar. The low limit
  // 36 is a C, the key note: a C root sits right on it, while the F of the first bar lands on 41.
  s.pattern(bass, 0, 2, "B 8 5 8", 36, line(2, 0, 0.8f, 0.55f));
  s.drums(k.hat, 0, 2, h ? "xoxoxoxoxoxoxoxo" : "x.o.x.o.x.o.x.o.", 60);
  s.drums(k.kick, 0, 1, "X.......X.......", 33);
  s.drums(k.kick, 1, 1, "X.....x.........", 33);
  fill(s, k, 1, h);
  // Four rests take half the bar, so the pickup falls on steps 8 to 14 and runs into the E5 that
  // opens the tune. Being in the intro, it is heard once and not on later passes of the loop.
  s.melody(glock, 1, ". . . . G5 A5 B5 D6", line(2));
  if (h) s.melody(lead, 1, ". . . . G5 A5 B5 D6", line(2, 0, 0.7f));

  // Melody.
  if (!h) {
    s.melody(lead, A, kTumiA, line(2));
    s.melody(lead, B, kTumiB, line(2));
    // The same text an octave up and quieter, so the glockenspiel colours the lead instead of
    // competing with it.
    s.melody(glock, B, kTumiB, line(2, 12, 0.5f));
    s.melody(glock, BR, kTumiBreak, line(2, 12, 0.8f));
    s.melody(lead, E, kTumiEnd, line(2));
  } else {
    // Drives held notes without rewriting the tune. A "C6 -" lasts four steps, which is longer
    // than the split of 2, so it becomes C7 on the first step and C6 two steps later. A single
    // token is exactly two steps, so it isn't split and simply sounds an octave up.
    const Line hl = line(2, 12, 0.8f, 0.8f, 2, -12);
    s.melody(lead, A, kTumiA, hl);
    s.melody(lead, B, kTumiB, hl);
    // Splitting at every step turns the break's long notes into a tremolo: the first A5 lasts 16
    // steps and becomes 16 sixteenths alternating between A6 and A5.
    s.melody(lead, BR, kTumiBreak, line(2, 12, 0.7f, 0.6f, 1, -12));
    s.melody(lead, E, kTumiEnd, hl);
    s.melody(glock, A, kTumiA, line(2, 12, 0.45f));
  }

  // Harmony: pad everywhere, off-beat stabs outside the break.
  s.pad(pad, A, N, 53, 0.6f);
  // The break is left out so that the texture thins there; E is the one four-bar section in this
  // list.
  for (int bar : {A, B, E}) {
    const int len = bar == E ? 4 : 8;
    const char* rhythm = h ? ". 1 . 1 . 1 1 1" : ". 1 . 1 . 1 . 1";
    // The third and fifth are derived from the root's rhythm by swapping the digit, so the three
    // voices of the stab can't drift apart when the rhythm is edited. This relies on '1' being the
    // sole degree in the string.
    std::string r3 = rhythm, r5 = rhythm;
    for (char& c : r3)
      if (c == '1') c = '3';
    for (char& c : r5)
      if (c == '1') c = '5';
    s.pattern(st, bar, len, rhythm, 60, line(2, 0, 0.7f, 0.5f));
    s.pattern(st, bar, len, r3, 60, line(2, 0, 0.7f, 0.5f));
    s.pattern(st, bar, len, r5, 60, line(2, 0, 0.7f, 0.5f));
  }

  // Bass: octave bounce; in a hurry it pumps sixteenths.
  if (!h) {
    // Sixteen bars cover A and B in one call; the break needs its own figure, and E then picks the
    // bounce up again.
    s.pattern(bass, A, 16, "B 8 5 8", 36, line(2, 0, 0.8f, 0.55f));
    s.pattern(bass, BR, 4, "B - - - - - 5 -", 36, line(2, 0, 0.7f, 0.9f));
    s.pattern(bass, E, 4, "B 8 5 8", 36, line(2, 0, 0.8f, 0.55f));
  } else {
    // The unit drops to one step, so eight tokens now fill half a bar instead of a whole one and
    // the figure runs twice per bar.
    s.pattern(bass, A, 16, "B! B 8 B 5 B 8 B", 36, line(1, 0, 0.8f, 0.6f));
    s.pattern(bass, BR, 4, "B 8 B 8", 36, line(2, 0, 0.8f, 0.6f));
    s.pattern(bass, E, 4, "B! B 8 B 5 B 8 B", 36, line(1, 0, 0.8f, 0.6f));
  }

  // Drums.
  if (!h) {
    s.drums(k.kick, A, 16, "X.....x.X.......", 33);
    s.drums(k.snare, A, 16, "....X.......X...", 55);
    s.drums(k.hat, A, 16, "x.o.x.o.x.o.x.o.", 60);
    s.drums(k.shaker, B, 8, "oxoxoxoxoxoxoxox", 60);
    s.drums(k.kick, BR, 4, "X...............", 33);
    s.drums(k.hat, BR, 4, "....o.......o...", 60);
    s.drums(k.kick, E, 4, "X.....x.X.......", 33);
    s.drums(k.snare, E, 4, "....X.......X...", 55);
    s.drums(k.hat, E, 4, "x.o.x.o.x.o.x.o.", 60);
  } else {
    s.drums(k.kick, A, 16, "X...X...X...X.x.", 33);
    s.drums(k.snare, A, 16, "....X.......X...", 55);
    s.drums(k.clap, A, 16, "....x.......x...", 60);
    // Runs over the whole body, break included, which is why no separate hat lines follow for BR
    // and E in this branch.
    s.drums(k.hat, A, N, "xoxoxoxoxoxoxoxo", 60);
    s.drums(k.open, A, 16, "..x...x...x...x.", 60);
    s.drums(k.kick, BR, 4, "X.......X.......", 33);
    s.drums(k.snare, BR, 4, "....x.......x...", 55, 0.6f);
    s.drums(k.snare, BR + 3, 1, "xoxoxoxoxxxxXXXX", 55, 0.7f);
    s.drums(k.kick, E, 4, "X...X...X...X.x.", 33);
    s.drums(k.snare, E, 4, "....X.......X...", 55);
    s.drums(k.clap, E, 4, "....x.......x...", 60);
    s.drums(k.open, E, 4, "..x...x...x...x.", 60);
    // Added after the shared tracks and in this branch alone, so the calm version carries no
    // silent extra track. It sits above the soft pad, starting from 64 instead of 53.
    const int tp = s.addTrack(tensionPad(), 0.05f, 0.f, 0.3f, 0.f);
    s.pad(tp, A, N, 64, 0.7f);
  }
  fill(s, k, A + 7, h);
  // The fill into the break is big in both versions to mark the drop in energy. The one at E + 3
  // leads back to the start of the body, so it has to work as a way into A as well.
  fill(s, k, B + 7, true);
  fill(s, k, E + 3, h);
  // The crash on A falls on the loop position, so it is heard both when the intro ends and on
  // every return.
  for (int bar : {A, B, E}) s.drums(k.crash, bar, 1, "X...............", 66);
  if (h) s.drums(k.crash, A + 4, 1, "x...............", 66);

  Mix m;
  m.reverb.time = 1.1f;
  m.reverb.size = 0.9f;
  // Three sixteenths make a dotted eighth, here 0.45 s. Taking it from the step length keeps the
  // echoes in time if the tempo changes.
  m.delaySec = 3 * s.stepSec();
  m.delayFeedback = 0.3f;
  return m;
}

// ---- MarshLantern: D dorian, 6/8, dotted quarter = 88.9 bpm, misty ----------------------------
// Intro 2 bars (2.7 s); body: A 8, A' 8, B 8, break 8, B' 8, A'' 8.

constexpr const char* kMarshChords =
    "Dm7 | Am7 |"
    " Dm7 | G | Dm7 | G | Fmaj7 | C | Em7 | Am7 |"
    " Dm7 | G | Dm7 | G | Fmaj7 | C | Em7 | Am7 |"
    " Fmaj7 | C | G | Dm7 | Fmaj7 | C | G | Asus4 A7 |"
    " Dm7 | Dm7 | Cmaj7 | Cmaj7 | G | G | Am7 | Am7 |"
    " Fmaj7 | C | G | Dm7 | Fmaj7 | C | G | Asus4 A7 |"
    " Dm7 | G | Dm7 | G | Fmaj7 | C | Em7 | Am7";

// A bar has 12 steps here, so it takes six tokens of two steps.
constexpr const char* kMarshA =
    "A5 - - G5 F5 E5 | D5 - - B4 - - | A5 - - C6 - A5 | B5 - - G5 - - |"
    "A5 - G5 F5 - E5 | G5 - - E5 - C5 | D5 - E5 G5 - B5 | A5 - - - - -";
// The last bar carries two chords of six steps each. E6 fills the Asus4 half and C#6, the third of
// A7, comes in exactly with the second chord; moving it earlier would sound it against the
// suspended fourth.
constexpr const char* kMarshB =
    "C6 - - A5 - C6 | G5 - - E5 G5 C6 | D6 - - B5 - G5 | A5 - - F5 - - |"
    "E5 F5 A5 C6 - A5 | G5 - E5 C5 - E5 | D5 - G5 B5 - D6 | E6 - - C#6 - -";
// The chords change every second bar here, half as often as in the other sections.
constexpr const char* kMarshBreak =
    "D6 - - - - - | C6 - - A5 - - | G5 - - - - - | E5 - - - - - |"
    "B5 - - - D6 - | G5 - - - - - | C6 - - - - - | A5 - - - - -";

// Follows the same scheme as the first song, but with strings of 12 characters for the drums, so
// the 16-step fill() can't be used here.
Mix marsh(Score& s, bool h) {
  const int A = s.bodyBar(0), A2 = s.bodyBar(8), B = s.bodyBar(16), BR = s.bodyBar(24), B2 = s.bodyBar(32),
            A3 = s.bodyBar(40), N = s.bodyBars();
  const Kit k = addKit(s, h ? 0.95f : 0.75f, 1.3f);
  const int bl = s.addTrack(bell(3.5f, 1.1f), 0.22f, 0.1f, 0.45f, 0.3f);
  const int lead = s.addTrack(squareLead(0.25f), h ? 0.13f : 0.12f, -0.1f, 0.35f, 0.3f);
  const int bass = s.addTrack(fmBass(h ? 0.7f : 0.2f), 0.45f, 0.f, 0.05f, 0.f);
  const int arp = s.addTrack(pluck(0.45f, 1.6f), 0.45f, -0.3f, 0.4f, 0.35f);
  const int pad = s.addTrack(softPad(700.f), 0.06f, 0.f, 0.6f, 0.f);
  const Line l6 = line(2);

  // Intro: the pad and string arpeggio rise out of the mist; the bell leads into the first bar.
  s.pad(pad, 0, 2, 50, 0.7f);
  // Over Dm7 with the limit 50 this gives 50, 57, 62, 65, 62, 57: the '+' lifts the third from 53
  // to 65, above the octave, so the figure makes a single arch per bar.
  s.pattern(arp, 0, 2, "1 5 8 3+ 8 5", 50, line(2, 0, 0.6f));
  // E5 F5 G5 on the last three eighths climb to the A5 that opens the tune.
  s.melody(bl, 1, ". . . E5 F5 G5", l6);
  if (h) s.drums(k.tom, 1, 1, "......x.x.xx", 45, 0.8f);

  // Melody: bell in A, square in A' and B, bells again for the break.
  if (!h) {
    s.melody(bl, A, kMarshA, l6);
    s.melody(lead, A2, kMarshA, l6);
    s.melody(bl, A2, kMarshA, line(2, 12, 0.35f));
    s.melody(lead, B, kMarshB, l6);
    s.melody(bl, BR, kMarshBreak, line(2, 0, 0.7f));
    s.melody(lead, B2, kMarshB, l6);
    s.melody(bl, B2, kMarshB, line(2, 12, 0.35f));
    s.melody(bl, A3, kMarshA, l6);
  } else {
    // Same octave-alternating treatment as in the first song, slightly softer to suit this mix.
    const Line hl = line(2, 12, 0.75f, 0.8f, 2, -12);
    for (int bar : {A, A2, A3}) s.melody(lead, bar, kMarshA, hl);
    for (int bar : {B, B2}) s.melody(lead, bar, kMarshB, hl);
    s.melody(lead, BR, kMarshBreak, line(2, 12, 0.6f, 0.7f, 1, -12));
    // The bell stays at the written pitch, so the tune remains recognisable beneath the jumping
    // lead.
    for (int bar : {A, A2, A3}) s.melody(bl, bar, kMarshA, line(2, 0, 0.5f));
  }

  s.pad(pad, A, N, 50, 0.6f);
  if (!h) {
    s.pattern(arp, A, N, "1 5 8 3+ 8 5", 50, line(2, 0, 0.55f));
    // Covers A, A' and B, which lie next to each other; the break interrupts the figure and B' and
    // A'' resume it with 16 bars.
    s.pattern(bass, A, 24, "B - - B - 5", 38, line(2, 0, 0.8f, 0.9f));
    s.pattern(bass, BR, 8, "B - - - - -", 38, line(2, 0, 0.7f, 0.95f));
    s.pattern(bass, B2, 16, "B - - B - 5", 38, line(2, 0, 0.8f, 0.9f));
    // Soft pulse: kick on the bar, a rim on the second beat, shaker eighths.
    for (int bar : {A, A2, B, B2, A3}) {
      s.drums(k.kick, bar, 8, "X...........", 33, 0.8f);
      s.drums(k.snare, bar, 8, "......o.....", 57, 0.55f);
      s.drums(k.shaker, bar, 8, "x.o.o.x.o.o.", 60);
    }
    s.drums(k.shaker, BR, 8, "o.....o.....", 60);
  } else {
    // Twelve one-step tokens climb two octaves and fall back within a bar, twice the note rate of
    // the calm figure.
    s.pattern(arp, A, N, "1 5 8 3+ 5+ 8+ 5+ 3+ 8 5 3 1", 50, line(1, 0, 0.5f));
    s.pattern(bass, A, 24, "B! B B B! B 8", 38, line(2, 0, 0.8f, 0.6f));
    s.pattern(bass, BR, 8, "B - - B - -", 38, line(2, 0, 0.75f, 0.8f));
    s.pattern(bass, B2, 16, "B! B B B! B 8", 38, line(2, 0, 0.8f, 0.6f));
    for (int bar : {A, A2, B, B2, A3}) {
      s.drums(k.kick, bar, 8, "X.....X..x..", 33);
      s.drums(k.snare, bar, 8, "......X.....", 55, 0.8f);
      s.drums(k.hat, bar, 8, "xoxoxoxoxoxo", 60);
      s.drums(k.open, bar, 8, "....x.....x.", 60, 0.6f);
    }
    s.drums(k.kick, BR, 8, "X.....X.....", 33, 0.8f);
    s.drums(k.hat, BR, 8, "x.o.o.x.o.o.", 60);
    s.drums(k.tom, BR + 7, 1, "x.x.x.xxxxXX", 47, 0.8f);
    // Subtracting one from a section start gives the bar before it, so the toms lead into the
    // section and stay right if the layout moves.
    for (int bar : {A2 - 1, B - 1, B2 - 1, A3 - 1}) s.drums(k.tom, bar, 1, "......x.x.xx", 45, 0.8f);
    const int tp = s.addTrack(tensionPad(), 0.045f, 0.f, 0.4f, 0.f);
    s.pad(tp, A, N, 62, 0.7f);
  }
  for (int bar : {A, A2, B, B2, A3}) s.drums(k.crash, bar, 1, "x...........", 64, h ? 1.f : 0.6f);

  Mix m;
  m.reverb.time = 2.4f;
  m.reverb.size = 1.5f;
  m.reverb.damp = 4500;
  m.reverb.predelay = 0.025f;
  // Three steps are half of the six-step beat, so echoes land halfway between beats.
  m.delaySec = 3 * s.stepSec();
  m.delayFeedback = 0.38f;
  m.delayTone = 2500;
  m.wobbleMs = 0.5f;
  return m;
}

// ---- StackPanic: A minor, 150 bpm, driving ----------------------------------------------------
// Intro 6 bars (9.6 s); body: A 8, A' 8, B 8, half-time break 8, A'' 8.

constexpr const char* kPanicChords =
    "Am | Am | F | G | Am | E7 |"
    " Am | Am | F | G | Am | Am | F | E7 |"
    " Am | Am | F | G | Am | Am | F | E7 |"
    " Dm | Am | Dm | Am | F | G | E | E7 |"
    " Am | F | G | Em | Am | F | G | E |"
    " Am | Am | F | G | Am | Am | F | E7";

// The last bar outlines E7, and its G#5 leads up to the A minor chord that follows, both at the
// next section and when the loop comes round.
constexpr const char* kPanicA =
    "A5 . A5 . C6 . B5 A5 | E5 . E5 . A5 - - . | F5 . A5 . C6 . D6 C6 | B5 - G5 - D5 - G5 - |"
    "A5 . A5 . C6 . E6 . | D6 C6 B5 A5 E5 - - . | F5 A5 C6 F6 E6 - C6 - | B5 - G#5 - E5 - G#5 -";
constexpr const char* kPanicB =
    "D6 - - - A5 - F5 - | E6 - - - C6 - A5 - | F6 - E6 - D6 - A5 - | C6 - B5 - A5 - E5 - |"
    "F5 - A5 - C6 - F6 - | G6 - F6 - D6 - B5 - | G#5 - B5 - E6 - - - | D6 - C6 - B5 - G#5 -";
constexpr const char* kPanicBreak =
    "A5 - - - - - - - | C6 - - - - - A5 - | B5 - - - - - G5 - | E5 - - - - - - - |"
    "A5 - - - C6 - - - | F6 - - - E6 - - - | D6 - - - B5 - - - | G#5 - - - B5 - - -";

// The key note sets the low limits: 33 is an A, so the tonic is the lowest bass root, with F
// placed above it at 41 and G at 43.
Mix panic(Score& s, bool h) {
  const int A = s.bodyBar(0), A2 = s.bodyBar(8), B = s.bodyBar(16), BR = s.bodyBar(24), A3 = s.bodyBar(32),
            N = s.bodyBars();
  const Kit k = addKit(s, 1.0f, 0.8f);
  const int lead = s.addTrack(squareLead(0.25f), h ? 0.14f : 0.17f, 0.f, 0.15f, 0.18f);
  // A second lead panned to the right thickens the repeats. It plays an octave below the written
  // tune in the calm version and at written pitch in the hurried one, where the main lead has
  // moved up.
  const int lead2 = s.addTrack(squareLead(0.5f), 0.08f, 0.35f, 0.2f, 0.2f);
  const int bass = s.addTrack(fmBass(h ? 1.0f : 0.8f), 0.4f, 0.f, 0.f, 0.f);
  const int arp = s.addTrack(chipArp(), h ? 0.08f : 0.07f, -0.35f, 0.15f, 0.25f);
  const int pad = s.addTrack(softPad(1100.f), 0.045f, 0.f, 0.35f, 0.f);

  // Intro: bass riff and ticking hats, then the kit and a two-bar build.
  s.pattern(bass, 0, 6, h ? "B B 8 B B B 8 B B B 8 B 5 B 8 B" : "B B 8 B 5 B 8 B", 33, line(h ? 1 : 2, 0, 0.8f, 0.6f));
  s.drums(k.hat, 0, 6, h ? "xoxoxoxoxoxoxoxo" : "x.x.x.x.x.x.x.x.", 60);
  s.pattern(arp, 2, 4, "1 3 5 8 5 3 1 3", 69, line(h ? 1 : 2, 0, 0.6f, 0.6f));
  s.pad(pad, 2, 4, 57, 0.6f);
  // The build doubles in stages: two kicks a bar, then four, while the snare goes from quarters in
  // bar 4 to eighths and then sixteenths with accents in bar 5.
  s.drums(k.kick, 2, 2, "X.......X.......", 33);
  s.drums(k.kick, 4, 2, "X...X...X...X...", 33);
  s.drums(k.snare, 4, 1, "x...x...x...x...", 55, 0.6f);
  s.drums(k.snare, 5, 1, "x.x.x.x.xxxxXXXX", 55, 0.75f);
  s.drums(k.crash, 2, 1, "x...............", 66, 0.7f);

  // Melody.
  if (!h) {
    for (int bar : {A, A2, A3}) s.melody(lead, bar, kPanicA, line(2));
    s.melody(lead2, A2, kPanicA, line(2, -12, 0.6f));
    s.melody(lead, B, kPanicB, line(2));
    s.melody(lead, BR, kPanicBreak, line(2, 0, 0.75f));
  } else {
    const Line hl = line(2, 12, 0.75f, 0.8f, 2, -12);
    for (int bar : {A, A2, A3}) s.melody(lead, bar, kPanicA, hl);
    s.melody(lead2, A2, kPanicA, line(2, 0, 0.6f));
    s.melody(lead, B, kPanicB, hl);
    s.melody(lead2, B, kPanicB, line(2, 0, 0.6f));
    s.melody(lead, BR, kPanicBreak, line(2, 12, 0.7f, 0.7f, 1, -12));
  }

  s.pad(pad, A, N, 57, 0.6f);
  if (!h) {
    s.pattern(bass, A, 24, "B B 8 B 5 B 8 B", 33, line(2, 0, 0.8f, 0.6f));
    s.pattern(bass, BR, 8, "B - - - - - B - 5 - - - 8 - 5 -", 33, line(1, 0, 0.8f, 0.8f));
    s.pattern(bass, A3, 8, "B B 8 B 5 B 8 B", 33, line(2, 0, 0.8f, 0.6f));
    // Two calls leave the break without arpeggio here; the hurried version runs it over the whole
    // body.
    s.pattern(arp, A, 24, "1 3 5 8 5 3 1 3", 69, line(2, 0, 0.6f, 0.6f));
    s.pattern(arp, A3, 8, "1 3 5 8 5 3 1 3", 69, line(2, 0, 0.6f, 0.6f));
    for (int bar : {A, A2, B, A3}) {
      s.drums(k.kick, bar, 8, "X.......X.x.....", 33);
      s.drums(k.snare, bar, 8, "....X.......X...", 55);
      s.drums(k.hat, bar, 8, "x.x.x.x.x.x.x.x.", 60);
    }
    // A single snare on step 8 replaces the pair on 4 and 12, which makes the beat feel half as
    // fast although the tempo stays the same. The hurried version keeps both hits and so has no
    // half-time feel.
    s.drums(k.kick, BR, 8, "X.........x.....", 33);
    s.drums(k.snare, BR, 8, "........X.......", 55);
    s.drums(k.hat, BR, 8, "x...x...x...x...", 60);
  } else {
    s.pattern(bass, A, 24, "B B 8 B B B 8 B B B 8 B 5 B 8 B", 33, line(1, 0, 0.8f, 0.6f));
    s.pattern(bass, BR, 8, "B - B - 8 - B - 5 - B - 8 - 5 -", 33, line(1, 0, 0.8f, 0.7f));
    s.pattern(bass, A3, 8, "B B 8 B B B 8 B B B 8 B 5 B 8 B", 33, line(1, 0, 0.8f, 0.6f));
    s.pattern(arp, A, N, "1 3 5 8 3+ 5+ 8+ 5+", 69, line(1, 0, 0.55f, 0.6f));
    for (int bar : {A, A2, B, A3}) {
      s.drums(k.kick, bar, 8, "X...X...X...X.x.", 33);
      s.drums(k.snare, bar, 8, "....X.......X..x", 55);
      s.drums(k.clap, bar, 8, "....x.......x...", 60);
      s.drums(k.hat, bar, 8, "xoxoxoxoxoxoxoxo", 60);
      s.drums(k.open, bar, 8, "..x...x...x...x.", 60);
    }
    s.drums(k.kick, BR, 8, "X.......X.x.....", 33);
    s.drums(k.snare, BR, 8, "....X.......X...", 55, 0.7f);
    s.drums(k.hat, BR, 8, "xoxoxoxoxoxoxoxo", 60);
    const int tp = s.addTrack(tensionPad(), 0.05f, 0.f, 0.3f, 0.f);
    s.pad(tp, A, N, 64, 0.7f);
  }
  for (int bar : {A2 - 1, B - 1, BR - 1}) fill(s, k, bar, h);
  // The way out of the half-time break and the way back to the loop start get the big fill in
  // either version.
  fill(s, k, A3 - 1, true);
  fill(s, k, A3 + 7, true);
  // The break gets a crash as well here, unlike in the other songs, since the drums keep playing
  // through it.
  for (int bar : {A, A2, B, BR, A3}) s.drums(k.crash, bar, 1, "X...............", 66);
  if (h)
    for (int bar : {A + 4, A2 + 4, B + 4, A3 + 4}) s.drums(k.crash, bar, 1, "x...............", 66);

  Mix m;
  m.reverb.time = 0.9f;
  m.reverb.size = 0.8f;
  m.delaySec = 3 * s.stepSec();
  m.delayFeedback = 0.25f;
  return m;
}

// ---- こもれび: F major, 3/4 at 150 bpm (one bar 1.2 s), gentle arpeggios -------------------------
// Intro 1 bar (1.2 s); body: A 8, A' 8, B 8, B' 8, break 8, A'' 8.

constexpr const char* kKazeChords =
    "C7 |"
    " F | C/E | Dm | Am/C | Bb | F/A | Gm7 | C7 |"
    " F | C/E | Dm | Am/C | Bb | F/A | Gm7 | C7 |"
    " Bbmaj7 | C | Am7 | Dm7 | Gm7 | Am7 | Bbmaj7 | C7 |"
    " Bbmaj7 | C | Am7 | Dm7 | Gm7 | Am7 | Bbmaj7 | C7 |"
    " Bbmaj7 | Bbmaj7 | Am7 | Am7 | Gm7 | Gm7 | Csus4 | C7 |"
    " F | C/E | Dm | Am/C | Bb | F/A | Gm7 | C7";

// Six tokens a bar again, but grouped in pairs: the bar is three beats of four steps.
constexpr const char* kKazeA =
    "A5 - - - G5 F5 | G5 - - - C5 - | F5 - - - E5 D5 | E5 - - - - - |"
    "D5 - F5 - Bb5 - | A5 - - - G5 F5 | G5 - - - F5 G5 | E5 - - - C5 -";
constexpr const char* kKazeB =
    "D6 - - - C6 Bb5 | C6 - - - G5 - | C6 - - - A5 G5 | A5 - - - F5 - |"
    "Bb5 - - - A5 G5 | A5 - - - E5 - | F5 - G5 - A5 - | G5 - - - - -";
// One note per bar; the final E6 is the third of C7 and leads back to F.
constexpr const char* kKazeBreak =
    "D6 - - - - - | F6 - - - - - | E6 - - - - - | C6 - - - - - |"
    "D6 - - - - - | Bb5 - - - - - | C6 - - - - - | E6 - - - - -";

Mix kaze(Score& s, bool h) {
  const int A = s.bodyBar(0), A2 = s.bodyBar(8), B = s.bodyBar(16), B2 = s.bodyBar(24), BR = s.bodyBar(32),
            A3 = s.bodyBar(40), N = s.bodyBars();
  const Kit k = addKit(s, h ? 0.9f : 0.6f, 1.0f);
  // The hurried version changes the instrument but keeps the track, so the code below can write to
  // `lead` either way. The gains differ widely because the two patches are not equally loud in the
  // mix.
  const int lead = s.addTrack(h ? squareLead(0.25f) : flute(), h ? 0.12f : 0.3f, 0.f, 0.35f, 0.2f);
  const int fl2 = s.addTrack(flute(), 0.2f, -0.2f, 0.4f, 0.2f);
  const int arp = s.addTrack(pluck(0.55f, 2.0f), 0.5f, 0.25f, 0.35f, 0.25f);
  Patch gp = bell(5.0f, 0.8f);
  gp.fmIndex = 1.5f;
  const int glock = s.addTrack(gp, 0.12f, -0.3f, 0.5f, 0.35f);
  const int bass = s.addTrack(h ? fmBass(0.4f) : triBass(), h ? 0.42f : 0.5f, 0.f, 0.05f, 0.f);
  const int pad = s.addTrack(softPad(800.f), 0.045f, 0.f, 0.5f, 0.f);

  s.pattern(arp, 0, 1, "1 5 8 3+ 5+ 3+", 48, line(2, 0, 0.6f));
  s.melody(glock, 0, ". . . . G5 A5", line(2, 12, 0.6f));
  if (h) s.drums(k.snare, 0, 1, "......xxxXXX", 55, 0.6f);

  if (!h) {
    for (int bar : {A, A2, A3}) s.melody(lead, bar, kKazeA, line(2));
    s.melody(glock, A2, kKazeA, line(2, 12, 0.45f));
    s.melody(lead, B, kKazeB, line(2));
    // The second time through B the tune passes to the other flute, panned left; in the hurried
    // version that flute doubles the lead instead.
    s.melody(fl2, B2, kKazeB, line(2, 0, 0.8f));
    s.melody(glock, B2, kKazeB, line(2, 12, 0.5f));
    s.melody(glock, BR, kKazeBreak, line(2, 0, 0.8f));
  } else {
    const Line hl = line(2, 12, 0.75f, 0.8f, 2, -12);
    for (int bar : {A, A2, A3}) s.melody(lead, bar, kKazeA, hl);
    for (int bar : {B, B2}) s.melody(lead, bar, kKazeB, hl);
    // The reverse of the other songs' breaks: the first repeat is at the written pitch and the
    // second jumps up, so D6 gives D6, D7, D6 and so on.
    s.melody(lead, BR, kKazeBreak, line(2, 0, 0.7f, 0.7f, 1, 12));
    s.melody(fl2, A2, kKazeA, line(2, 0, 0.7f));
    s.melody(fl2, B2, kKazeB, line(2, 0, 0.7f));
  }

  s.pad(pad, A, N, 53, 0.6f);
  if (!h) {
    s.pattern(arp, A, N, "1 5 8 3+ 5+ 3+", 48, line(2, 0, 0.55f));
    // 'B' follows the slash chords: F, C/E, Dm, Am/C, Bb, F/A give the bass notes F, E, D, C, Bb,
    // A, a stepwise descent. Using '1' would play the roots and lose that line.
    s.pattern(bass, A, N, "B - - - 5 -", 41, line(2, 0, 0.8f, 0.9f));
    for (int bar : {A, A2, B, B2, A3}) {
      s.drums(k.kick, bar, 8, "x...........", 33, 0.7f);
      // The stronger hits on steps 0 and 6 split the bar into two halves against the three beats,
      // while the soft snare on step 8 marks the third beat.
      s.drums(k.shaker, bar, 8, "x.o.o.x.o.o.", 60);
      s.drums(k.snare, bar, 8, "........o...", 58, 0.45f);
    }
    s.drums(k.shaker, BR, 8, "x.....o.....", 60, 0.7f);
  } else {
    // The unit is one step, so twelve tokens fill the bar.
    s.pattern(arp, A, N, "1 3 5 8 3+ 5+ 8+ 5+ 3+ 8 5 3", 48, line(1, 0, 0.5f));
    s.pattern(bass, A, N, "B! B 8 B 5 B", 41, line(2, 0, 0.8f, 0.6f));
    for (int bar : {A, A2, B, B2, A3}) {
      // Kicks on steps 0, 4 and 8 state all three beats, where the calm version marks just the
      // first.
      s.drums(k.kick, bar, 8, "X...x...x...", 33);
      s.drums(k.snare, bar, 8, "....X.......", 55, 0.8f);
      s.drums(k.hat, bar, 8, "xoxoxoxoxoxo", 60);
      s.drums(k.open, bar, 8, "..x.......x.", 60, 0.5f);
    }
    s.drums(k.kick, BR, 8, "X.....x.....", 33, 0.8f);
    s.drums(k.hat, BR, 8, "xoxoxoxoxoxo", 60, 0.8f);
    s.drums(k.snare, BR + 7, 1, "xoxoxoxxxXXX", 55, 0.7f);
    for (int bar : {A2 - 1, B - 1, B2 - 1, A3 - 1}) s.drums(k.snare, bar, 1, "........xxXX", 55, 0.6f);
    const int tp = s.addTrack(tensionPad(), 0.045f, 0.f, 0.35f, 0.f);
    s.pad(tp, A, N, 65, 0.7f);
  }
  for (int bar : {A, B, A3}) s.drums(k.crash, bar, 1, "x...........", 66, h ? 0.9f : 0.45f);

  Mix m;
  m.reverb.time = 1.9f;
  m.reverb.size = 1.2f;
  m.reverb.damp = 5000;
  m.delaySec = 3 * s.stepSec();
  m.delayFeedback = 0.35f;
  m.delayTone = 3000;
  m.wobbleMs = 0.7f;
  return m;
}

// ---- 夕凪小景: E-flat major, 66.7 bpm, warm ---------------------------------------------------
// Intro 1 bar (3.6 s); body: A 8, B 8.

constexpr const char* kYunagiChords =
    "Abmaj7 Bb7sus4 |"
    " Ebmaj7 | Cm7 | Abmaj7 | Bb7sus4 | Ebmaj7 | Gm7 | Abmaj7 | Bb |"
    " Abmaj7 | Bb/Ab | Gm7 | Cm7 | Fm7 | Gm7 | Abmaj7 | Bbsus4 Bb";

// The rests that end the fourth-line-style phrases leave room to breathe before the next one; the
// pad and electric piano fill them.
constexpr const char* kYunagiA =
    "Bb5 - - - G5 - F5 G5 | Eb5 - - - - - . . | C6 - - - Bb5 - Ab5 - | F5 - - - Eb5 - F5 - |"
    "G5 - - Bb5 - - Eb6 - | D6 - - - Bb5 - - - | C6 - Bb5 - Ab5 - G5 - | F5 - - - - - . .";
constexpr const char* kYunagiB =
    "Eb6 - - - C6 - - - | D6 - - - Bb5 - - - | Bb5 - - - G5 - F5 - | G5 - - - Eb5 - - - |"
    "Ab5 - - - C6 - - - | Bb5 - - - D6 - - - | Eb6 - - - C6 - Bb5 Ab5 | Bb5 - - - - - . .";

Mix yunagi(Score& s, bool h) {
  const int A = s.bodyBar(0), B = s.bodyBar(8), N = s.bodyBars();
  const Kit k = addKit(s, h ? 0.85f : 0.55f, 1.2f);
  const int lead = s.addTrack(h ? squareLead(0.25f) : ocarina(), h ? 0.11f : 0.26f, 0.f, 0.4f, 0.25f);
  const int oc2 = s.addTrack(ocarina(), 0.17f, 0.2f, 0.45f, 0.25f);
  const int ep = s.addTrack(ePiano(), 0.16f, -0.15f, 0.4f, 0.15f);
  const int bass = s.addTrack(h ? fmBass(0.4f) : triBass(), 0.5f, 0.f, 0.05f, 0.f);
  const int pad = s.addTrack(softPad(900.f), 0.06f, 0.f, 0.55f, 0.f);

  // Intro: the electric piano alone, rolling up the two chords.
  s.pattern(ep, 0, 1, "1 5 7 3+ 5+ . . .", 51, line(1, 0, 0.6f, 1.6f));
  s.pad(pad, 0, 1, 51, 0.5f);
  if (h) s.drums(k.hat, 0, 1, "x.o.x.o.x.o.xoxo", 60, 0.7f);

  if (!h) {
    s.melody(lead, A, kYunagiA, line(2));
    s.melody(lead, B, kYunagiB, line(2));
    s.melody(oc2, B, kYunagiB, line(2, -12, 0.45f));
  } else {
    s.melody(lead, A, kYunagiA, line(2, 12, 0.75f, 0.8f, 2, -12));
    s.melody(lead, B, kYunagiB, line(2, 12, 0.75f, 0.8f, 2, -12));
    s.melody(oc2, A, kYunagiA, line(2, 0, 0.65f));
    s.melody(oc2, B, kYunagiB, line(2, 0, 0.65f));
  }

  s.pad(pad, A, N, 51, 0.6f);
  if (!h) {
    // Every second token is a rest, so a gate of 1.8 steps nearly reaches the next note two steps
    // later and the line stays connected.
    s.pattern(ep, A, N, "1 . 5 . 7 . 3+ . 5 . 7 . 3+ . 5+ .", 51, line(1, 0, 0.5f, 1.8f));
    s.pattern(bass, A, N, "B - - - - - 5 - B - - - - - - -", 39, line(1, 0, 0.8f, 0.9f));
    s.drums(k.kick, A, N, "x.........o.....", 33, 0.7f);
    s.drums(k.shaker, A, N, "x.o.x.o.x.o.x.o.", 60, 0.8f);
    s.drums(k.snare, A, N, "........o.......", 58, 0.4f);
  } else {
    s.pattern(ep, A, N, "1 5 7 3+ 5 7 3+ 5+ 1 5 7 3+ 5 7 3+ 5+", 51, line(1, 0, 0.5f, 0.9f));
    s.pattern(bass, A, N, "B! B 8 B 5 B 8 B", 39, line(2, 0, 0.8f, 0.6f));
    s.drums(k.kick, A, N, "X.......X.x.....", 33);
    s.drums(k.snare, A, N, "....X.......X...", 55, 0.8f);
    s.drums(k.hat, A, N, "xoxoxoxoxoxoxoxo", 60);
    s.drums(k.open, A, N, "..x...x...x...x.", 60, 0.5f);
    // Small fills close the four-bar phrases; the big one is kept for the last bar before the loop
    // returns to A.
    for (int bar : {A + 3, A + 7, B + 3, B + 7}) fill(s, k, bar, bar == B + 7);
    const int tp = s.addTrack(tensionPad(), 0.05f, 0.f, 0.4f, 0.f);
    s.pad(tp, A, N, 63, 0.7f);
  }
  for (int bar : {A, B}) s.drums(k.crash, bar, 1, "x...............", 66, h ? 0.9f : 0.4f);

  Mix m;
  m.reverb.time = 2.2f;
  m.reverb.size = 1.4f;
  m.reverb.damp = 4000;
  m.delaySec = 3 * s.stepSec();
  m.delayFeedback = 0.3f;
  m.delayTone = 2200;
  m.wobbleMs = 1.0f;
  return m;
}

// ---- Title: G major, 120 bpm, inviting --------------------------------------------------------
// Intro 1 bar (2 s); body: A 8, B 8, A' 8 (the glockenspiel takes the tune), B' 8 (both, fuller).

constexpr const char* kTitleChords =
    "C D |"
    " G | D/F# | Em | C | G | D/F# | C | D |"
    " C | D | Bm7 | Em | Am7 | D | Cmaj7 | D7 |"
    " G | D/F# | Em | C | G | D/F# | C | D |"
    " C | D | Bm7 | Em | Am7 | D | Cmaj7 | D7";

constexpr const char* kTitleA =
    "D5 G5 B5 - A5 G5 A5 B5 | A5 - - - F#5 - D5 - | E5 G5 B5 - A5 G5 F#5 G5 | E5 - - - - - D5 E5 |"
    "D5 G5 B5 - D6 - B5 - | A5 - D6 - C6 B5 A5 - | G5 - E5 - C6 - B5 A5 | F#5 - A5 - D6 - - -";
// The last bar spells F#, A and C, the third, fifth and seventh of D7, which resolves to G at the
// next section or at the loop.
constexpr const char* kTitleB =
    "E6 - - D6 C6 - G5 - | F#6 - - E6 D6 - A5 - | D6 - - - B5 - F#5 - | G5 - B5 - E6 - - - |"
    "C6 - - B5 A5 - E5 - | F#5 - A5 - D6 - C6 - | B5 - - - G5 - E5 - | F#5 - - - A5 - C6 -";
// A counter-line for the second time through A: long notes under the glockenspiel's tune.
constexpr const char* kTitleCounter =
    "B4 - - - - - - - | A4 - - - - - - - | G4 - - - - - - - | G4 - - - E4 - - - |"
    "B4 - - - - - - - | A4 - - - F#4 - - - | E4 - - - G4 - - - | A4 - - - F#4 - - -";

// The flag is unnamed because it isn't used: the signature has to match the other arrangers, and
// asking for a hurried version gives the same music.
Mix title(Score& s, bool) {
  const int A = s.bodyBar(0), B = s.bodyBar(8), A2 = s.bodyBar(16), B2 = s.bodyBar(24), N = s.bodyBars();
  s.setSwing(0.1);
  const Kit k = addKit(s, 0.8f, 1.0f);
  const int lead = s.addTrack(squareLead(0.5f), 0.18f, 0.f, 0.25f, 0.2f);
  const int glock = s.addTrack(bell(4.0f, 0.6f), 0.12f, 0.3f, 0.35f, 0.3f);
  const int arp = s.addTrack(pluck(0.6f, 1.4f), 0.42f, -0.3f, 0.3f, 0.2f);
  const int bass = s.addTrack(triBass(), 0.5f, 0.f, 0.03f, 0.f);
  const int pad = s.addTrack(softPad(1000.f), 0.05f, 0.f, 0.45f, 0.f);

  s.pad(pad, 0, 1, 55, 0.6f);
  // The intro bar holds two chords of eight steps, so the figure changes halfway: over C it plays
  // 60, 67, 72, 67, over D 62, 69, 74, 69.
  s.pattern(arp, 0, 1, "1 5 8 5 1 5 8 5", 55, line(2, 0, 0.55f));
  s.melody(glock, 0, ". . . . . . D5 E5", line(2, 12, 0.7f));
  s.drums(k.snare, 0, 1, "............xxXX", 55, 0.55f);

  s.melody(lead, A, kTitleA, line(2));
  s.melody(lead, B, kTitleB, line(2));
  s.melody(glock, B, kTitleB, line(2, 12, 0.4f));
  s.melody(glock, A2, kTitleA, line(2, 12, 0.9f));
  // The glockenspiel and the counter-line are both moved up by 12, so the distance between them
  // stays as written.
  s.melody(lead, A2, kTitleCounter, line(2, 12, 0.6f));
  s.melody(lead, B2, kTitleB, line(2));
  s.melody(glock, B2, kTitleB, line(2, 12, 0.6f));
  s.pad(pad, A, N, 55, 0.6f);
  s.pattern(arp, A, N, "1 5 8 5 3+ 5 8 5", 55, line(2, 0, 0.5f));
  // The first note lasts four steps, then a rest leaves a gap before the short push on step 6 into
  // the fifth on step 8.
  s.pattern(bass, A, N, "B - . B 5 - 8 -", 31, line(2, 0, 0.8f, 0.7f));
  for (int bar : {A, B, B2}) {
    s.drums(k.kick, bar, 8, "X.......X.....x.", 33, 0.9f);
    s.drums(k.snare, bar, 8, "....x.......x...", 55, 0.8f);
    s.drums(k.hat, bar, 8, "x.o.x.o.x.o.x.o.", 60);
  }
  // The second A breathes: kick on the bar, shaker only.
  s.drums(k.kick, A2, 8, "X.........x.....", 33, 0.8f);
  s.drums(k.shaker, A2, 8, "x.o.x.o.x.o.x.o.", 60);
  s.drums(k.shaker, B2, 8, "oxoxoxoxoxoxoxox", 60);
  s.drums(k.shaker, B, 8, "oxoxoxoxoxoxoxox", 60);
  // The one big fill comes at the end of the quiet A', where it lifts the music into the fullest
  // section.
  for (int bar : {A + 7, B + 7, A2 + 7, B2 + 7}) fill(s, k, bar, bar == A2 + 7);
  for (int bar : {A, B, B2}) s.drums(k.crash, bar, 1, "x...............", 66, 0.8f);

  Mix m;
  m.reverb.time = 1.4f;
  m.reverb.size = 1.1f;
  m.delaySec = 3 * s.stepSec();
  m.delayFeedback = 0.3f;
  m.wobbleMs = 0.3f;
  return m;
}

// Multiplies the whole span and rounds once, so errors in the step length don't add up bar by bar.
// Rounding to nearest also matters because steps such as 0.15 have no exact binary form, and
// truncating could lose a sample.
std::size_t samplesFor(const Piece& p, int bars) {
  return static_cast<std::size_t>(std::llround(bars * p.stepsPerBar * p.stepSec * kRate));
}

}  // namespace

std::size_t Piece::introSamples() const { return samplesFor(*this, introBars); }
std::size_t Piece::bodySamples() const { return samplesFor(*this, bodyBars); }

// The table is built on the first call and lives until the program ends, so references to its
// entries remain valid.
const std::vector<Piece>& pieces() {
  // The fields of a row depend on each other. The loop position in milliseconds must equal intro
  // bars x steps x step length: 2 x 16 x 0.15 s gives 4800. The chord string needs an entry for
  // every intro and body bar, 26 for the first song, and the body length must match the sections
  // its arranger lays out.
  static const std::vector<Piece> list = {
      {"tumi.ogg", "tumiH.ogg", 4800, 0.15, 16, 2, 24, kTumiChords, tumi},
      {"marsh.ogg", "marshH.ogg", 2700, 0.1125, 12, 2, 48, kMarshChords, marsh},
      {"panic.ogg", "panicH.ogg", 9600, 0.1, 16, 6, 40, kPanicChords, panic},
      {"kaze.ogg", "kazeH.ogg", 1200, 0.1, 12, 1, 48, kKazeChords, kaze},
      {"yunagi.ogg", "yunagiH.ogg", 3600, 0.225, 16, 1, 16, kYunagiChords, yunagi},
      {"title.ogg", "", 2000, 0.125, 16, 1, 32, kTitleChords, title},
  };
  return list;
}

Stereo renderPiece(const Piece& p, bool hurried) {
  // The loop position is stored separately from the timing it follows from, so the two are
  // compared in samples before any work is done. Changing the tempo or intro length without the
  // position throws here instead of giving a file that loops off the beat.
  if (p.introSamples() != static_cast<std::size_t>(p.loopMs) * kRate / 1000)
    throw std::logic_error(p.normalFile + ": the intro is not exactly the loop position");
  Score s(p.stepSec, p.stepsPerBar, p.introBars, p.bodyBars, p.chords);
  // The arranger fills `s` through the reference and returns the effect settings, so it has to run
  // before the score is rendered.
  const Mix mix = p.arrange(s, hurried);
  Stereo out = renderScore(s, mix, p.introSamples(), p.bodySamples());
  // Mastering comes last, on the complete mix. The gains in the arrangers therefore set the
  // balance between tracks, while the final level follows targets shared by the pieces.
  masterTo(out, kMusicLufs, kMusicCeiling);
  return out;
}

}  // namespace gs
