// Compositions as note data: chords, melodies in a small text notation, chord-relative patterns and
// drum lines, laid on a grid of steps (sixteenth notes) and rendered through the synthesiser.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "synth.h"

namespace gs {

struct Chord {
  int root = 0;         // pitch class 0..11 (C = 0)
  int bass = 0;         // pitch class of the lowest note (the root unless written as a slash chord)
  std::vector<int> iv;  // intervals above the root, ascending, starting with 0
};
// "C", "Am7", "F#m7b5", "Bbmaj7", "C/E", "Gsus4", ... Throws std::invalid_argument on anything else.
Chord parseChord(std::string_view text);
// "C4" = 60, "Eb5", "F#3". Returns -1 when the text is not a note name.
int parseNoteName(std::string_view text);

struct Track {
  Patch patch;
  float gain = 1.f, pan = 0.f, reverb = 0.f, delay = 0.f;
  std::vector<Note> notes;
};

// How a melody line is played.
struct Line {
  int unit = 2;       // steps per token
  int transpose = 0;  // semitones
  float vel = 0.8f;
  float gate = 0.92f;  // fraction of a note's length that sounds
  int split = 0;       // > 0: notes longer than this many steps repeat every `split` steps
  int alt = 0;         // semitones added to every second repeat of a split note
};

class Score {
 public:
  // chords: one entry per bar separated by '|', covering the intro and then the loop body; several
  // chords in one bar share it evenly.
  Score(double stepSec, int stepsPerBar, int introBars, int bodyBars, std::string_view chords);

  int addTrack(const Patch& p, float gain, float pan, float reverb, float delay);
  Track& track(int i) { return tracks_[static_cast<std::size_t>(i)]; }

  // Bars count from the start of the file; body bar b is bar introBars + b.
  int bodyBar(int b) const { return introBars_ + b; }
  int totalBars() const { return introBars_ + bodyBars_; }
  double stepTime(long step) const;  // seconds, with swing on the odd sixteenths
  const Chord& chordAt(long step) const;

  // Melody tokens, each line.unit steps: a note name ("C5", "Eb4"), "." rest, "-" holds the previous
  // note; '|' is ignored; suffix '!' accents a note, '\'' softens it.
  void melody(int tr, int bar, std::string_view text, const Line& line = Line{});
  // Chord-relative tokens repeated over [bar, bar + bars): 1 3 5 7 9 are degrees of the chord sounding at
  // that step, 8 the root an octave up, B the chord's bass note; a trailing '+' or '-' moves an octave,
  // '!' and '\'' as in melody. Roots are placed at or above `low`.
  void pattern(int tr, int bar, int bars, std::string_view text, int low, const Line& line = Line{});
  // Sustained chords over [bar, bar + bars), one note per chord tone, voiced at or above `low`.
  void pad(int tr, int bar, int bars, int low, float vel, bool rootBelow = false);
  // One character per step, repeated: 'X' accent, 'x' normal, 'o' soft, '.' nothing.
  void drums(int tr, int bar, int bars, std::string_view text, float pitch, float vel = 0.8f);

  void setSwing(double s) { swing_ = s; }
  double stepSec() const { return stepSec_; }
  int stepsPerBar() const { return stepsPerBar_; }
  int introBars() const { return introBars_; }
  int bodyBars() const { return bodyBars_; }
  std::vector<Track>& tracks() { return tracks_; }
  const std::vector<Track>& tracks() const { return tracks_; }

 private:
  void addNote(int tr, long step, double steps, int pitch, float vel, double gate);
  int degreeNote(const Chord& c, std::string_view tok, int low) const;

  double stepSec_;
  int stepsPerBar_, introBars_, bodyBars_;
  double swing_ = 0;
  std::vector<Chord> stepChords_;
  std::vector<Track> tracks_;
};

struct Mix {
  ReverbSettings reverb;
  double delaySec = 0.3;
  float delayFeedback = 0.3f;
  float delayTone = 3500.f;
  float wobbleMs = 0.f;
};

// Renders intro + one loop body. The body is the steady state of the loop: notes that ring past the
// end of the body (release, reverb, delay) are heard again at its start, so the end of the file joins
// the loop position without a seam; the intro's last moments blend into what precedes the body on a loop.
Stereo renderScore(const Score& score, const Mix& mix, std::size_t introSamples, std::size_t bodySamples);

}  // namespace gs
