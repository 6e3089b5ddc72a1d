/*
 * Turns text notation for chords, melodies, patterns and drums into timed notes on tracks, then
 * renders them to stereo samples as an intro followed by a looping body. The constructor expands
 * the chord text to one chord per step, and the chord-relative writers look their pitches up
 * there. A track must be added before anything is written to it, because the writers take the
 * index that addTrack returns. Rendering only reads the finished score: intro and body are
 * rendered as separate stretches and joined so that the end of the file leads back into the start
 * of the body.
 */
#include "score.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace gs {
namespace {

// Semitones above C. Only capitals match, which leaves a lower-case b free to mean a flat.
int pitchClass(char letter) {
  switch (letter) {
    case 'C':
      return 0;
    case 'D':
      return 2;
    case 'E':
      return 4;
    case 'F':
      return 5;
    case 'G':
      return 7;
    case 'A':
      return 9;
    case 'B':
      return 11;
    default:
      return -1;
  }
}

// Reads a root letter with an optional accidental; returns the pitch class and advances pos.
int readRoot(std::string_view s, std::size_t& pos) {
  if (pos >= s.size()) return -1;
  int pc = pitchClass(s[pos]);
  if (pc < 0) return -1;
  ++pos;
  if (pos < s.size() && s[pos] == '#') {
    ++pc;
    ++pos;
  } else if (pos < s.size() && s[pos] == 'b') {
    --pc;
    ++pos;
  }
  // Cb reaches -1 and wraps to 11, B# reaches 12 and wraps to 0. Adding 12 first keeps the
  // remainder from going negative.
  return (pc + 12) % 12;
}

// Empty pieces are kept, so the result always has one more entry than there are separators: "C||G"
// gives three, and a trailing bar line adds an empty bar. The pieces are views into s and need its
// text to stay alive.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t a = 0;
  while (a <= s.size()) {
    std::size_t b = s.find(sep, a);
    if (b == std::string_view::npos) b = s.size();
    out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

// Bar lines count as blanks here, so in melody and pattern text they are only for the reader and
// carry no timing.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '|')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\n' && s[j] != '\t' && s[j] != '|') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Velocity marks at the end of a token.
float velocityMark(std::string_view& tok, float vel) {
  // Marks stack and are stripped from the caller's token, leaving the bare note or degree. At 0.6,
  // "C4!!" becomes 0.6 * 1.25 * 1.25 = 0.94.
  while (!tok.empty() && (tok.back() == '!' || tok.back() == '\'')) {
    vel *= tok.back() == '!' ? 1.25f : 0.6f;
    tok.remove_suffix(1);
  }
  return std::min(vel, 1.f);
}

// The order of the three values matters, and equal inputs give an equal seed on every run. The
// high half is folded into the low half before the cut to 32 bits.
std::uint32_t hashSeed(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint64_t v : {a, b, c}) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0x100000001b3ull;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// C4 is 60. An octave number is required, and -1 reports bad text; it can't be mistaken for a
// note, as the lowest valid result is Cb0 = 11.
int parseNoteName(std::string_view text) {
  std::size_t pos = 0;
  const int pc = readRoot(text, pos);
  if (pc < 0 || pos >= text.size()) return -1;
  int oct = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return -1;
    oct = oct * 10 + (text[pos] - '0');
  }
  // B#/Cb cross the octave boundary the way they are written.
  int base = pitchClass(text[0]);
  // For Cb4 the wrapped class is 11 and the letter's is 0, so the shift of 11 becomes -1 and the
  // note is 59. For B#4 the shift of -11 becomes 1, giving 72.
  int shift = pc - base;
  if (shift > 6) shift -= 12;
  if (shift < -6) shift += 12;
  return 12 * (oct + 1) + base + shift;
}

// Reads root, quality and optional slash bass: "Am7/G" gives root 9, intervals 0 3 7 10 and bass
// 7. Throws on anything it can't read completely.
Chord parseChord(std::string_view text) {
  std::size_t pos = 0;
  Chord c;
  c.root = readRoot(text, pos);
  if (c.root < 0) throw std::invalid_argument("bad chord: " + std::string(text));
  std::string_view rest = text.substr(pos);
  c.bass = c.root;
  if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    std::size_t bp = 0;
    std::string_view b = rest.substr(slash + 1);
    c.bass = readRoot(b, bp);
    // The bass must be a bare note name; leftover text after it, such as an octave, is an error.
    if (c.bass < 0 || bp != b.size()) throw std::invalid_argument("bad chord: " + std::string(text));
    rest = rest.substr(0, slash);
  }
  struct Q {
    std::string_view name;
    std::vector<int> iv;
  };
  // Semitones above the root, with 14 as the ninth above the octave. The whole remaining text must
  // equal a name, so the order of entries doesn't matter, and an empty name is a major triad.
  static const std::vector<Q> qualities = {
      {"", {0, 4, 7}},          {"m", {0, 3, 7}},         {"7", {0, 4, 7, 10}},      {"m7", {0, 3, 7, 10}},
      {"maj7", {0, 4, 7, 11}},  {"sus4", {0, 5, 7}},      {"sus2", {0, 2, 7}},       {"add9", {0, 4, 7, 14}},
      {"madd9", {0, 3, 7, 14}}, {"9", {0, 4, 7, 10, 14}}, {"m9", {0, 3, 7, 10, 14}}, {"maj9", {0, 4, 7, 11, 14}},
      {"dim", {0, 3, 6}},       {"6", {0, 4, 7, 9}},      {"m6", {0, 3, 7, 9}},      {"7sus4", {0, 5, 7, 10}},
      {"m7b5", {0, 3, 6, 10}},  {"aug", {0, 4, 8}},
  };
  for (const Q& q : qualities) {
    if (q.name == rest) {
      c.iv = q.iv;
      return c;
    }
  }
  throw std::invalid_argument("bad chord: " + std::string(text));
}

Score::Score(double stepSec, int stepsPerBar, int introBars, int bodyBars, std::string_view chords)
    : stepSec_(stepSec), stepsPerBar_(stepsPerBar), introBars_(introBars), bodyBars_(bodyBars) {
  const auto bars = split(chords, '|');
  if (static_cast<int>(bars.size()) != introBars + bodyBars)
    throw std::invalid_argument("chord list has " + std::to_string(bars.size()) + " bars, expected " +
                                std::to_string(introBars + bodyBars));
  for (std::string_view bar : bars) {
    const auto names = tokens(bar);
    if (names.empty()) throw std::invalid_argument("empty bar in chord list");
    for (int s = 0; s < stepsPerBar; ++s) {
      // Shares the bar's steps among its chords. Two names over 16 steps get 8 each; three get 6,
      // 5 and 5.
      const auto idx = static_cast<std::size_t>(s) * names.size() / static_cast<std::size_t>(stepsPerBar);
      stepChords_.push_back(parseChord(names[idx]));
    }
  }
}

// Tracks are only appended here, so earlier indexes stay valid. The position also feeds the note
// seeds in rendering, so reordering tracks changes those seeds.
int Score::addTrack(const Patch& p, float gain, float pan, float reverb, float delay) {
  Track t;
  t.patch = p;
  t.gain = gain;
  t.pan = pan;
  t.reverb = reverb;
  t.delay = delay;
  tracks_.push_back(std::move(t));
  return static_cast<int>(tracks_.size()) - 1;
}

// Odd steps come late by a fraction of a step: with 0.1 s steps and a swing of 0.2, step 3 falls
// at 0.32 s. Times are fixed when a note is written, so a later change of swing leaves stored
// notes where they are.
double Score::stepTime(long step) const {
  double t = static_cast<double>(step) * stepSec_;
  if (step % 2 != 0) t += swing_ * stepSec_;
  return t;
}

// Steps outside the piece use the first or last chord.
const Chord& Score::chordAt(long step) const {
  const long n = static_cast<long>(stepChords_.size());
  long i = std::clamp(step, 0L, n - 1);
  return stepChords_[static_cast<std::size_t>(i)];
}

// Swing moves the start but not the length. Four steps of 0.1 s with a gate of 0.9 last 0.36 s.
void Score::addNote(int tr, long step, double steps, int pitch, float vel, double gate) {
  Note n;
  n.t = stepTime(step);
  n.dur = steps * stepSec_ * gate;
  n.pitch = static_cast<float>(pitch);
  n.vel = vel;
  track(tr).notes.push_back(n);
}

void Score::melody(int tr, int bar, std::string_view text, const Line& line) {
  const auto toks = tokens(text);
  long step = static_cast<long>(bar) * stepsPerBar_;
  struct Pending {
    long step;
    int len;
    int pitch;
    float vel;
  };
  // Notes wait here because later holds can still lengthen them. It also means a bad token throws
  // before this call has written anything to the track.
  std::vector<Pending> notes;
  for (std::string_view tok : toks) {
    if (tok == "-") {
      // A hold only extends a note that ends exactly here; after a rest it acts as another rest.
      // With a unit of 2, "C4 - - E4" gives C4 six steps and starts E4 at step 6.
      if (!notes.empty() && notes.back().step + notes.back().len == step) notes.back().len += line.unit;
    } else if (tok != ".") {
      const float vel = velocityMark(tok, line.vel);
      const int p = parseNoteName(tok);
      if (p < 0) throw std::invalid_argument("bad note: " + std::string(tok));
      notes.push_back({step, line.unit, p + line.transpose, vel});
    }
    step += line.unit;
  }
  for (const Pending& n : notes) {
    if (line.split > 0 && n.len > line.split) {
      int k = 0;
      // Long notes are struck again every split steps, the odd repeats moved by alt and all
      // repeats softer. A length of 10 with a split of 4 gives 4, 4 and 2, with the middle one
      // moved.
      for (int s = 0; s < n.len; s += line.split, ++k) {
        const int len = std::min(line.split, n.len - s);
        addNote(tr, n.step + s, len, n.pitch + (k % 2 ? line.alt : 0), k ? n.vel * 0.85f : n.vel, line.gate);
      }
    } else {
      addNote(tr, n.step, n.len, n.pitch, n.vel, line.gate);
    }
  }
}

int Score::degreeNote(const Chord& c, std::string_view tok, int low) const {
  int octave = 0;
  // Octave marks stack and must stand before any velocity marks, as in "5+!", because the caller
  // strips only from the end. A lone "-" never gets here; the caller takes it as a hold.
  while (!tok.empty() && (tok.back() == '+' || tok.back() == '-')) {
    octave += tok.back() == '+' ? 12 : -12;
    tok.remove_suffix(1);
  }
  if (tok.size() != 1) throw std::invalid_argument("bad degree: " + std::string(tok));
  // Lowest pitch at or above low with the given class. The second remainder handles a negative
  // difference: for low 40 and class 0, -40 % 12 is -4, which becomes 8 and gives 48.
  const auto place = [low](int pc) { return low + ((pc - low) % 12 + 12) % 12; };
  const int root = place(c.root);
  // The order of want is the order of preference. Degree 3 therefore yields the fourth on a sus4
  // chord and the second on a sus2, and degree 7 falls back to the octave on a plain triad.
  const auto find = [&c](std::initializer_list<int> want, int fallback) {
    for (int w : want)
      if (std::find(c.iv.begin(), c.iv.end(), w) != c.iv.end()) return w;
    return fallback;
  };
  int n;
  switch (tok[0]) {
    case '1':
      n = root;
      break;
    case '3':
      n = root + find({3, 4, 2, 5}, 4);
      break;
    case '5':
      n = root + find({7, 6, 8}, 7);
      break;
    case '7':
      n = root + find({10, 11, 9}, 12);
      break;
    case '8':
      n = root + 12;
      break;
    case '9':
      n = root + 14;
      break;
    case 'B':
      n = place(c.bass);
      break;
    default:
      throw std::invalid_argument("bad degree: " + std::string(tok));
  }
  return n + octave;
}

void Score::pattern(int tr, int bar, int bars, std::string_view text, int low, const Line& line) {
  const auto toks = tokens(text);
  if (toks.empty()) return;
  const long begin = static_cast<long>(bar) * stepsPerBar_;
  const long end = begin + static_cast<long>(bars) * stepsPerBar_;
  struct Pending {
    long step;
    int len;
    int pitch;
    float vel;
  };
  std::vector<Pending> notes;
  std::size_t k = 0;
  // The text repeats without restarting at bar lines, so a length that doesn't divide the bar
  // drifts against it. A leading hold ties on to the last note of the previous round. The unit
  // must be above zero for the loop to advance.
  for (long step = begin; step < end; step += line.unit, k = (k + 1) % toks.size()) {
    std::string_view tok = toks[k];
    if (tok == "-") {
      if (!notes.empty() && notes.back().step + notes.back().len == step) notes.back().len += line.unit;
    } else if (tok != ".") {
      const float vel = velocityMark(tok, line.vel);
      // The chord is looked up where the note starts, so a held note keeps its pitch through a
      // chord change.
      notes.push_back({step, line.unit, degreeNote(chordAt(step), tok, low) + line.transpose, vel});
    }
  }
  for (const Pending& n : notes) addNote(tr, n.step, n.len, n.pitch, n.vel, line.gate);
}

void Score::pad(int tr, int bar, int bars, int low, float vel, bool rootBelow) {
  const long begin = static_cast<long>(bar) * stepsPerBar_;
  const long end = begin + static_cast<long>(bars) * stepsPerBar_;
  long s = begin;
  while (s < end) {
    // Equal neighbouring chords merge into one long note per voice. The bass is compared too, so a
    // new slash bass strikes the pad again even without rootBelow.
    const Chord& c = chordAt(s);
    long e = s + 1;
    while (e < end && chordAt(e).root == c.root && chordAt(e).iv == c.iv && chordAt(e).bass == c.bass) ++e;
    for (int iv : c.iv) {
      const int pc = (c.root + iv) % 12;
      // Folds every voice into the octave from low, giving close voicings: Am with low 60 becomes
      // 69, 60, 64. The optional bass goes in the octave beneath, here 57.
      const int pitch = low + ((pc - low) % 12 + 12) % 12;
      addNote(tr, s, static_cast<double>(e - s), pitch, vel, 0.98);
    }
    if (rootBelow) addNote(tr, s, static_cast<double>(e - s), low - 12 + ((c.bass - low) % 12 + 12) % 12, vel, 0.98);
    s = e;
  }
}

void Score::drums(int tr, int bar, int bars, std::string_view text, float pitch, float vel) {
  if (text.empty()) return;
  const long begin = static_cast<long>(bar) * stepsPerBar_;
  const long end = begin + static_cast<long>(bars) * stepsPerBar_;
  std::size_t k = 0;
  // Each character is one step, and anything but X, x or o is silent. Spaces and bar lines
  // therefore take up time, unlike in melody and pattern text.
  for (long step = begin; step < end; ++step, k = (k + 1) % text.size()) {
    float v = 0;
    switch (text[k]) {
      case 'X':
        v = 1.0f;
        break;
      case 'x':
        v = 0.75f;
        break;
      case 'o':
        v = 0.45f;
        break;
      default:
        break;
    }
    if (v > 0) {
      Note n;
      n.t = stepTime(step);
      n.dur = stepSec_;
      n.pitch = pitch;
      n.vel = v * vel;
      track(tr).notes.push_back(n);
    }
  }
}

namespace {

// Renders the stretch [from, from + length) of the file's timeline: the intro's notes, or the body's notes
// in two passes one body apart (the second pass is the loop; the first only supplies what rings into it).
// Sends, echoes, reverb and wobble are applied to the stretch alone.
Stereo renderSection(const Score& score, const Mix& mix, std::size_t introSamples, std::size_t bodySamples,
                     std::int64_t from, std::size_t length, bool intro, double lfoOrigin) {
  // The sends gather all tracks, so echo and reverb run once per stretch. The note buffer is
  // reused for every note.
  Stereo dry(length), rev(length), del(length), note;
  const auto introStart = static_cast<std::int64_t>(introSamples);
  const auto len = static_cast<std::int64_t>(length);
  std::uint64_t trackNo = 0;
  for (const Track& tr : score.tracks()) {
    for (const Note& n : tr.notes) {
      const std::int64_t start = std::llround(n.t * kRate);
      // A note belongs wholly to the part its start falls in; one starting exactly at introStart
      // is a body note.
      if ((start < introStart) != intro) continue;
      // The seed follows the note's place in the piece, so both passes sound the same.
      const std::uint32_t seed = hashSeed(trackNo, static_cast<std::uint64_t>(start - introStart + (1ll << 40)),
                                          static_cast<std::uint64_t>(std::llround(n.pitch * 100)));
      // The note is rendered once from time zero into a cleared buffer, then mixed in at each
      // pass's position.
      Note local = n;
      local.t = 0;
      const std::size_t noteLen = noteLength(tr.patch, local);
      note.l.assign(noteLen, 0.f);
      note.r.assign(noteLen, 0.f);
      renderNote(tr.patch, local, tr.pan, seed, note);
      const int passes = intro ? 1 : 2;
      for (int pass = 0; pass < passes; ++pass) {
        // Position of the note within the stretch, negative if it began earlier. At -300, a
        // 1000-sample note skips its first 300 samples and lands on 0 to 699. A note wholly
        // outside leaves lo at or above hi and adds nothing.
        const std::int64_t at = start + pass * static_cast<std::int64_t>(bodySamples) - from;
        const std::int64_t lo = std::max<std::int64_t>(0, -at);
        const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(noteLen), len - at);
        for (std::int64_t k = lo; k < hi; ++k) {
          const auto i = static_cast<std::size_t>(k), o = static_cast<std::size_t>(at + k);
          const float l = note.l[i] * tr.gain, r = note.r[i] * tr.gain;
          dry.l[o] += l;
          dry.r[o] += r;
          // Sends are taken after the track gain, so changing the gain keeps the balance of dry
          // and wet.
          rev.l[o] += l * tr.reverb;
          rev.r[o] += r * tr.reverb;
          del.l[o] += l * tr.delay;
          del.r[o] += r * tr.delay;
        }
      }
    }
    ++trackNo;
  }
  // The echoes go to the mix and, a little, to the reverb.
  applyDelay(del, del, mix.delaySec, mix.delayFeedback, mix.delayTone);
  for (std::size_t i = 0; i < length; ++i) {
    dry.l[i] += del.l[i];
    dry.r[i] += del.r[i];
    rev.l[i] += 0.3f * del.l[i];
    rev.r[i] += 0.3f * del.r[i];
  }
  applyReverb(rev, dry, mix.reverb);
  // lfoOrigin is where the body starts within this stretch, introSamples for the intro and warm
  // for the loop, so both measure from the same musical moment.
  applyWobble(dry, mix.wobbleMs, static_cast<double>(bodySamples), lfoOrigin);
  return dry;
}

}  // namespace

Stereo renderScore(const Score& score, const Mix& mix, std::size_t introSamples, std::size_t bodySamples) {
  // The loop is rendered from `warm` samples before the end of a first pass: long enough for every release,
  // echo and reverb tail to reach the second pass exactly as it does on every later loop.
  const std::size_t warm = std::min<std::size_t>(bodySamples, 12 * kRate);
  const Stereo intro =
      renderSection(score, mix, introSamples, bodySamples, 0, introSamples, true, static_cast<double>(introSamples));
  // With an intro of 1000, a body of 4000 and warm of 500, the stretch starts at 4500, so the
  // second pass, at 5000, begins at index 500.
  const Stereo loop =
      renderSection(score, mix, introSamples, bodySamples, static_cast<std::int64_t>(introSamples + bodySamples - warm),
                    warm + bodySamples, false, static_cast<double>(warm));

  // File = intro, then the second pass. The last 40 ms of the intro cross over to the end of the first
  // pass, which is what leads into the body on every loop.
  Stereo out(introSamples + bodySamples);
  // Without an intro the fade is zero and the loop below never runs, so nothing divides by it.
  const std::size_t fade = std::min<std::size_t>(introSamples, static_cast<std::size_t>(0.04 * kRate));
  for (std::size_t i = 0; i < introSamples; ++i) {
    out.l[i] = intro.l[i];
    out.r[i] = intro.r[i];
    if (i + fade >= introSamples) {
      // The last intro sample maps to warm - 1, just before the body. This needs warm to be at
      // least fade, which holds when the body lasts 40 ms or more.
      const std::size_t j = warm - (introSamples - i);  // the same moment before the body, on a loop
      const double x = static_cast<double>(i + fade - introSamples + 1) / static_cast<double>(fade);
      // The squares of the two gains add up to 1, which keeps the power steady between unlike
      // signals. x reaches 1 on the last intro sample, so the body follows on from the loop's own
      // signal.
      const double a = std::cos(x * kPi / 2), b = std::sin(x * kPi / 2);
      out.l[i] = static_cast<float>(a * intro.l[i] + b * loop.l[j]);
      out.r[i] = static_cast<float>(a * intro.r[i] + b * loop.r[j]);
    }
  }
  // Skips the warm-up, which has served its purpose by bringing the ringing tails into the second
  // pass.
  for (std::size_t i = 0; i < bodySamples; ++i) {
    out.l[introSamples + i] = loop.l[warm + i];
    out.r[introSamples + i] = loop.r[warm + i];
  }
  return out;
}

}  // namespace gs
