/*
 * Tests a folder of finished sound files against the list from pieces() and renders excerpts for
 * judging by ear. checkFolder compares file names first, then decodes each music file through
 * loadOgg and measures length, loop seam, peak, loudness and beat grid, and last looks at the WAV
 * effects. Most problems print a line, add to a failure count and let the run go on, so one run
 * shows as many as it can. renderListening takes the same loop positions and writes the seam and
 * the switch to the hurried version as WAV files. Both return the failure count, 0 meaning
 * success.
 */
#include "check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "audio_io.h"
#include "effects.h"
#include "songs.h"

namespace gs {
namespace {

// The floor turns silence into -180 dB instead of minus infinity; 0.5 gives about -6.
double dbfs(double v) { return 20.0 * std::log10(std::max(v, 1e-9)); }

// rough, ref and tailDrop decide the verdict in checkFolder; jump is printed for information.
struct Seam {
  double jump = 0;      // sample step across the seam
  double rough = 0;     // RMS second difference in 32 samples around the seam
  double ref = 0;       // the same around the intro's join to the body and around every bar line of the body
  double tailDrop = 0;  // dB from the 20 ms before the last 5 ms to the last 5 ms (a gap shows as a deep drop)
};

// The file's end followed by the samples from the loop position is what the player hears when the music
// jumps back. The seam falls on a bar line, where drums start, so its roughness (a click or a gap raises
// the second difference) is compared with the same bar line reached from the intro and with the other bar
// lines of the body.
Seam measureSeam(const Stereo& s, std::size_t loop, std::size_t bars) {
  Seam m;
  // Indices are not checked here. The caller must make sure that the loop lies well inside the
  // file and that the file is longer than the 25 ms read at its end.
  const std::size_t n = s.size(), body = n - loop;
  // Sample k relative to a join at pos (k < 0: before it); the join at the end continues at the loop position.
  const auto at = [&](const std::vector<float>& ch, std::size_t pos, long k) -> double {
    if (k < 0) return ch[pos - static_cast<std::size_t>(-k)];
    // With n = 1000 and loop = 200, offset -1 at the end reads sample 999 and offset 0 reads
    // sample 200, just as playback does.
    return ch[(pos == n ? loop : pos) + static_cast<std::size_t>(k)];
  };
  const auto rough = [&](std::size_t pos) {
    double sum = 0;
    for (const std::vector<float>* ch : {&s.l, &s.r})
      for (long k = -16; k < 16; ++k) {
        // The second difference is zero on a straight line and small on a smooth wave, but large
        // at a step. With its neighbours, the window reads from 17 samples before the join to 16
        // after it.
        const double c = at(*ch, pos, k + 1) - 2 * at(*ch, pos, k) + at(*ch, pos, k - 1);
        sum += c * c;
      }
    // 32 positions in two channels make 64 terms.
    return std::sqrt(sum / 64.0);
  };
  m.jump = std::max(std::abs(at(s.l, n, 0) - at(s.l, n, -1)), std::abs(at(s.r, n, 0) - at(s.r, n, -1)));
  m.rough = rough(n);
  // The small constant keeps the result above zero, so a silent tail gives a large finite drop
  // instead of a division by zero.
  const auto rms = [&](std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(s.l[i]) * s.l[i] + double(s.r[i]) * s.r[i];
    return std::sqrt(sum / (2.0 * static_cast<double>(to - from)) + 1e-12);
  };
  // 44 samples, since 44.1 is rounded down; the windows are a touch shorter than their names.
  const std::size_t ms = kRate / 1000;
  // Positive when the last 5 ms are quieter than the 20 ms before them.
  m.tailDrop = 20.0 * std::log10(rms(n - 25 * ms, n - 5 * ms) / rms(n - 5 * ms, n));
  m.ref = rough(loop);
  for (std::size_t b = 1; b < bars; ++b) m.ref = std::max(m.ref, rough(loop + body * b / bars));
  return m;
}

// Onset strength in 10 ms frames (the summed sample-to-sample change), with the mean removed.
std::vector<double> onsetEnvelope(const Stereo& s) {
  // 441 samples; an incomplete frame at the end is ignored. The inner loop starts one sample in,
  // so i - 1 stays inside the frame and does not go below 0.
  const std::size_t frame = kRate / 100;
  std::vector<double> e(s.size() / frame, 0.0);
  for (std::size_t f = 0; f < e.size(); ++f)
    for (std::size_t i = f * frame + 1; i < (f + 1) * frame; ++i)
      e[f] += std::abs(s.l[i] - s.l[i - 1]) + std::abs(s.r[i] - s.r[i - 1]);
  // Without removing the mean, the product sums in gridLag would mostly reflect overall level, and
  // the peak at the right shift would be hard to tell apart.
  double mean = 0;
  for (double v : e) mean += v;
  mean /= static_cast<double>(std::max<std::size_t>(1, e.size()));
  for (double& v : e) v -= mean;
  return e;
}

// The shift (in 10 ms frames, within +-25) at which the onsets of the two versions line up best: 0 when the
// hurried version keeps the normal one's beat grid.
int gridLag(const Stereo& a, const Stereo& b) {
  // Correlates the two envelopes at each shift. A positive result means that the onsets of b come
  // later than those of a.
  const auto ea = onsetEnvelope(a), eb = onsetEnvelope(b);
  const long n = static_cast<long>(std::min(ea.size(), eb.size()));
  int best = 0;
  double bestSum = -1e300;
  for (int lag = -25; lag <= 25; ++lag) {
    double sum = 0;
    // Leaving out 25 frames at both ends keeps i + lag in range and gives every shift the same
    // number of terms, so the sums can be compared.
    for (long i = 25; i + 25 < n; ++i) sum += ea[static_cast<std::size_t>(i)] * eb[static_cast<std::size_t>(i + lag)];
    if (sum > bestSum) {
      bestSum = sum;
      best = lag;
    }
  }
  return best;
}

// False means that the file could not be read. A wrong format or sample count is added to failures
// but still returns true, so the caller goes on to measure what was decoded.
bool loadOgg(const std::string& path, Stereo& s, std::int64_t& total, int& failures) {
  int ch = 0;
  long rate = 0;
  std::string err;
  if (!readOgg(path, s, ch, rate, total, err)) {
    std::printf("FAIL %s\n", err.c_str());
    ++failures;
    return false;
  }
  if (ch != 2 || rate != kRate) {
    std::printf("FAIL %s: %d channels at %ld Hz, expected stereo at 44100 Hz\n", path.c_str(), ch, rate);
    ++failures;
  }
  if (static_cast<std::int64_t>(s.size()) != total) {
    std::printf("FAIL %s: decoded %zu samples but the stream says %lld\n", path.c_str(), s.size(),
                static_cast<long long>(total));
    ++failures;
  }
  return true;
}

std::vector<std::string> expectedFiles() {
  std::vector<std::string> names;
  for (const Piece& p : pieces()) {
    names.push_back(p.normalFile);
    // An empty name means that the piece has no hurried version.
    if (!p.hurriedFile.empty()) names.push_back(p.hurriedFile);
  }
  // The effects are listed by hand: a new one has to be added here, or checkFolder reports its
  // file as unexpected.
  for (const char* e :
       {"se1.wav", "se2.wav", "se3.wav", "se4.wav", "se6.wav", "se7.wav", "se8.wav", "se9.wav", "se10.wav"})
    names.emplace_back(e);
  return names;
}

}  // namespace

int checkFolder(const std::string& dir) {
  namespace fs = std::filesystem;
  int failures = 0;
  const auto expected = expectedFiles();
  std::set<std::string> present;
  std::error_code ec;
  // With ec passed in, a missing folder leaves the loop empty and is reported below instead of
  // throwing. Subfolders are listed by name too and count as unexpected.
  for (const auto& e : fs::directory_iterator(dir, ec)) present.insert(e.path().filename().string());
  if (ec) {
    std::printf("FAIL cannot list %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (const auto& name : expected)
    if (!present.count(name)) {
      std::printf("FAIL missing %s\n", name.c_str());
      ++failures;
    }
  for (const auto& name : present)
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
      std::printf("FAIL unexpected file %s\n", name.c_str());
      ++failures;
    }
  std::printf("%zu files expected, %zu present\n\n", expected.size(), present.size());

  std::printf("%-12s %9s %9s %7s %9s %9s %9s %6s %8s %7s\n", "music", "samples", "loop", "body s", "seam step",
              "roughness", "bar lines", "drop", "peak dB", "LUFS");
  std::vector<double> loudness;
  std::vector<std::string> gridNotes;
  for (const Piece& p : pieces()) {
    // -1 means that the normal version has not been decoded, which switches off the length
    // comparison for the hurried one.
    std::int64_t normalTotal = -1;
    Stereo normal;
    // The normal version must come first: its length and samples are the reference for the hurried
    // one.
    for (const std::string& name : {p.normalFile, p.hurriedFile}) {
      if (name.empty()) continue;
      Stereo s;
      std::int64_t total = 0;
      if (!loadOgg(dir + "/" + name, s, total, failures)) continue;
      // Multiplied before dividing so that milliseconds are not lost: 2500 ms becomes sample
      // 110250.
      const auto loop = static_cast<std::size_t>(p.loopMs) * kRate / 1000;
      bool ok = true;
      if (total != static_cast<std::int64_t>(p.totalSamples())) {
        std::printf("FAIL %s: %lld samples, rendered %zu\n", name.c_str(), static_cast<long long>(total),
                    p.totalSamples());
        ok = false;
      }
      if (normalTotal >= 0 && total != normalTotal) {
        std::printf("FAIL %s: length differs from %s\n", name.c_str(), p.normalFile.c_str());
        ok = false;
      }
      if (name == p.normalFile) normalTotal = total;
      // Guards the unchecked indexing in measureSeam. The file counts as one failure here, even if
      // a length line was printed above.
      if (loop + 2048 >= s.size() || s.size() < 4096) {
        std::printf("FAIL %s: loop position %zu is not inside the file\n", name.c_str(), loop);
        ++failures;
        continue;
      }
      const Seam seam = measureSeam(s, loop, static_cast<std::size_t>(p.bodyBars));
      // The seam may be half as rough again as the roughest bar line. The floor of 0.002 keeps
      // very smooth music from failing over tiny differences: a ref of 0.001 allows 0.002, a ref
      // of 0.01 allows 0.015. A drop of 18 dB is a fall to about an eighth.
      if (seam.rough > std::max(1.5 * seam.ref, 0.002) || seam.tailDrop > 18.0) {
        std::printf("FAIL %s: discontinuity at the loop seam\n", name.c_str());
        ok = false;
      }
      const double peak = peakOf(s);
      // -1 dBFS is about 0.891 linear, and a peak exactly there fails too.
      if (peak >= std::pow(10.0, -1.0 / 20.0)) {
        std::printf("FAIL %s: peak %.2f dBFS is not below -1 dBFS\n", name.c_str(), dbfs(peak));
        ok = false;
      }
      const double lufs = integratedLoudness(s);
      loudness.push_back(lufs);
      if (std::abs(lufs - kMusicLufs) > 1.5) {
        std::printf("FAIL %s: loudness %.1f LUFS, want %.1f\n", name.c_str(), lufs, kMusicLufs);
        ok = false;
      }
      const double bodySec = static_cast<double>(s.size() - loop) / kRate;
      std::printf("%-12s %9lld %9zu %7.2f %9.5f %9.5f %9.5f %6.1f %8.2f %7.2f %s\n", name.c_str(),
                  static_cast<long long>(total), loop, bodySec, seam.jump, seam.rough, seam.ref, seam.tailDrop,
                  dbfs(peak), lufs, ok ? "ok" : "FAIL");
      // One failure per file, however many of the tests above it missed.
      if (!ok) ++failures;
      if (name == p.normalFile) {
        // Comes after all measurements, because s is empty from here on.
        normal = std::move(s);
      } else if (normal.size() == s.size()) {
        // Reached only with equal lengths, so a normal version that failed to load, still empty,
        // skips the comparison.
        const int lag = gridLag(normal, s);
        char line[160];
        std::snprintf(line, sizeof line, "%s / %s: onsets line up at %d ms%s", p.normalFile.c_str(), name.c_str(),
                      lag * 10, std::abs(lag) <= 1 ? "" : "  FAIL: the versions are off the same beat grid");
        gridNotes.emplace_back(line);
        // One frame, 10 ms, is tolerated as measuring grain. The text is kept in gridNotes so that
        // it does not break up the table.
        if (std::abs(lag) > 1) ++failures;
      }
    }
  }
  for (const auto& g : gridNotes) std::printf("%s\n", g.c_str());
  if (!loudness.empty()) {
    const auto [lo, hi] = std::minmax_element(loudness.begin(), loudness.end());
    std::printf("loudness spread across the music: %.2f dB\n", *hi - *lo);
    if (*hi - *lo > 3.0) {
      std::printf("FAIL loudness differs by more than 3 dB between pieces\n");
      ++failures;
    }
  }

  std::printf("\n%-12s %8s %8s %8s %8s\n", "effect", "ms", "peak dB", "LUFS", "end");
  for (const auto& name : expected) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".wav") continue;
    Stereo s;
    int ch = 0, rate = 0, bits = 0;
    std::string err;
    if (!readWav(dir + "/" + name, s, ch, rate, bits, err)) {
      std::printf("FAIL %s\n", err.c_str());
      ++failures;
      continue;
    }
    const double ms = 1000.0 * static_cast<double>(s.size()) / kRate;
    const double peak = peakOf(s);
    float endLevel = 0;
    // The last 64 samples, about 1.5 ms, or the whole effect if it is shorter; the test avoids
    // wrapping below zero.
    for (std::size_t i = s.size() > 64 ? s.size() - 64 : 0; i < s.size(); ++i)
      endLevel = std::max({endLevel, std::abs(s.l[i]), std::abs(s.r[i])});
    // Besides the format and length, an effect must be audible (peak above 0.1, or -20 dBFS) and
    // must have faded below 0.01 (-40 dBFS) by its end, since stopping at a higher level would
    // click.
    bool ok = ch == 2 && rate == kRate && bits == 16 && s.size() > 0 && ms <= kEffectMaxSec * 1000 &&
              peak < std::pow(10.0, -1.0 / 20.0) && peak > 0.1 && endLevel < 0.01;
    std::printf("%-12s %8.0f %8.2f %8.2f %8.4f %s\n", name.c_str(), ms, dbfs(peak), plainLoudness(s), endLevel,
                ok ? "ok" : "FAIL");
    if (!ok) ++failures;
  }
  std::printf("\n%s: %d failure(s)\n", failures ? "FAILED" : "all good", failures);
  return failures;
}

// Writes up to two files per piece, named after its normal version: "_seam" for the loop jump and
// "_xfade" for the change to the hurried version.
int renderListening(const std::string& dir, const std::string& outDir) {
  std::error_code ec;
  // ec is not looked at; if the folder cannot be used, the writeWav calls below fail and are
  // counted.
  std::filesystem::create_directories(outDir, ec);
  int failures = 0;
  for (const Piece& p : pieces()) {
    Stereo n, h;
    std::int64_t total = 0;
    if (!loadOgg(dir + "/" + p.normalFile, n, total, failures)) continue;
    const auto loop = static_cast<std::size_t>(p.loopMs) * kRate / 1000;
    const std::size_t span = 3 * kRate;
    // Cuts off the last four characters, a dot and a three-letter extension.
    const std::string stem = outDir + "/" + p.normalFile.substr(0, p.normalFile.size() - 4);
    if (loop + span > n.size() || n.size() < span) {
      ++failures;
      continue;
    }
    // The last 3 seconds, then 3 seconds from the loop position, so the jump is heard exactly in
    // the middle.
    Stereo seam(2 * span);
    for (std::size_t i = 0; i < span; ++i) {
      seam.l[i] = n.l[n.size() - span + i];
      seam.r[i] = n.r[n.size() - span + i];
      seam.l[span + i] = n.l[loop + i];
      seam.r[span + i] = n.r[loop + i];
    }
    std::string err;
    if (!writeWav(stem + "_seam.wav", seam, err)) {
      std::printf("%s\n", err.c_str());
      ++failures;
    }
    if (p.hurriedFile.empty() || !loadOgg(dir + "/" + p.hurriedFile, h, total, failures)) continue;
    // Eight seconds around the middle of the body, crossing over 0.5 s with equal power.
    const std::size_t mid = loop + (n.size() - loop) / 2;
    const std::size_t half = 4 * kRate, fade = kRate / 2;
    // mid must have 4 seconds of body on both sides, so the body has to last at least 8 seconds;
    // this also keeps mid - half from wrapping.
    if (h.size() != n.size() || mid < loop + half || mid + half > n.size()) {
      std::printf("%s and %s: lengths do not allow a crossfade render\n", p.normalFile.c_str(), p.hurriedFile.c_str());
      ++failures;
      continue;
    }
    Stereo x(2 * half);
    for (std::size_t i = 0; i < 2 * half; ++i) {
      // Both versions are read at the same index, so the excerpt sounds right only if they share a
      // beat grid, which gridLag tests.
      const std::size_t at = mid - half + i;
      double a = 0;  // 0 = normal, 1 = hurried
      // Centres the fade on the middle of the excerpt: it runs from 3.75 s to 4.25 s. Before that
      // a stays 0, and the comparison below keeps i - from from wrapping.
      const std::size_t from = half - fade / 2;
      if (i >= from) a = std::min(1.0, static_cast<double>(i - from) / static_cast<double>(fade));
      // The squares of the two gains add up to 1, so the level holds through the fade; halfway,
      // both are about 0.707 where a linear fade would have 0.5.
      const double gn = std::cos(a * kPi / 2), gh = std::sin(a * kPi / 2);
      x.l[i] = static_cast<float>(gn * n.l[at] + gh * h.l[at]);
      x.r[i] = static_cast<float>(gn * n.r[at] + gh * h.r[at]);
    }
    if (!writeWav(stem + "_xfade.wav", x, err)) {
      std::printf("%s\n", err.c_str());
      ++failures;
    }
  }
  std::printf("listening files written to %s\n", outDir.c_str());
  return failures;
}

}  // namespace gs
