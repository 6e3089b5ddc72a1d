// Archive benchmark: the LZ decoder's throughput on the game's kind of data (PNG
// pictures, 16-bit PCM sound effects) beside memcpy and zlib's inflate of the same
// bytes, and the packer's compression ratio beside zlib level 9.
//
// The data is made here, deterministically: RGBA pictures like the game's (block
// sprites with shading and outlines, a smooth background, a portrait of flat shapes)
// written as PNG with zlib the way image tools write them, and WAV effects of decaying
// tones with noise. Ogg music is already compressed like the PNG data; an incompressible
// stand-in shows what the packer does with it (stores it). When the game's own archives
// have been built (build/dat/kubelo_a.pak and kubelo_b.pak), their members are measured too.
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/lz.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Shifts run 24, 16, 8, 0, so the high byte goes first, as PNG wants its lengths, dimensions and
// CRCs: 40 becomes 00 00 00 28.
void put32be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Low byte first, the order RIFF uses: 16 becomes 10 00 00 00.
void put32le(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16le(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone while the CRC
// covers type and data, so the two are joined in `body` first. `type` must have at least four
// characters.
void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put32be(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// RGBA rows with the Sub filter, deflated at zlib's default level, as image tools do.
Bytes makePng(int w, int h, const std::vector<std::uint32_t>& rgba) {
  Bytes raw;
  for (int y = 0; y < h; ++y) {
    // Each PNG row starts with its filter type; 1 is Sub, which stores every byte as its
    // difference from the same channel one pixel to the left.
    raw.push_back(1);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Channel c of a pixel in this row. Red sits in the low byte, so c = 0..3 yields the R, G,
        // B, A order the file needs.
        auto shift = [&](int xx) {
          return static_cast<std::uint8_t>(rgba[static_cast<std::size_t>(y * w + xx)] >> (8 * c));
        };
        // The difference wraps modulo 256, and the reader's addition wraps back: 10 after 250 is
        // stored as 16, and 250 + 16 = 266 gives 10 again. The first pixel has no left neighbour
        // and is stored as it is.
        raw.push_back(static_cast<std::uint8_t>(shift(x) - (x > 0 ? shift(x - 1) : 0)));
      }
    }
  }
  // `packedSize` goes into compress2 as the buffer's capacity and comes out as the number of bytes
  // written, hence the resize afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(packedSize);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32be(ihdr, static_cast<std::uint32_t>(w));
  put32be(ihdr, static_cast<std::uint32_t>(h));
  // Eight bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing. The colour type must agree with the four channels written per pixel above.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

// Clamps each channel before packing, so callers may add shading freely: 230 + 36 = 266 becomes
// 255 instead of spilling into the next channel.
std::uint32_t rgba(int r, int g, int b, int a) {
  auto c = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(r) | c(g) << 8 | c(b) << 16 | c(a) << 24;
}

std::vector<Bytes> makePictures() {
  std::vector<Bytes> out;
  // The seed is fixed and the standard defines mt19937's output exactly, so the noise is the same
  // on every run.
  std::mt19937 rng(1);
  // Block sprites: 40x40, a colour with shading, a highlight and a dark outline.
  const int colours[][3] = {{230, 60, 60}, {60, 200, 90}, {70, 110, 230}, {240, 210, 60}};
  for (const auto& col : colours) {
    std::vector<std::uint32_t> px(40 * 40);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        bool edge = x < 2 || y < 2 || x > 37 || y > 37;
        int shade = 40 - (x + y);
        // A disc around (12, 12) with a radius of about 5.5 pixels, compared by squared distance.
        bool shine = (x - 12) * (x - 12) + (y - 12) * (y - 12) < 30;
        // The outline wins over the highlight, and the highlight over the shading. Shading falls
        // along the diagonal, from +36 at (2, 2) to -34 at (37, 37).
        px[static_cast<std::size_t>(y * 40 + x)] = edge    ? rgba(col[0] / 3, col[1] / 3, col[2] / 3, 255)
                                                   : shine ? rgba(255, 255, 255, 220)
                                                           : rgba(col[0] + shade, col[1] + shade, col[2] + shade, 255);
      }
    }
    out.push_back(makePng(40, 40, px));
  }
  // Background 800x600: gradient with faint noise and a soft pattern.
  {
    std::vector<std::uint32_t> px(800 * 600);
    for (int y = 0; y < 600; ++y) {
      for (int x = 0; x < 800; ++x) {
        // One value from 0 to 5 is added to all three colour channels, so the noise changes
        // brightness and breaks up exact repeats between pixels.
        int n = static_cast<int>(rng() % 6);
        int wave = static_cast<int>(12 * std::sin(x * 0.03) * std::cos(y * 0.02));
        px[static_cast<std::size_t>(y * 800 + x)] = rgba(20 + y / 5 + wave + n, 30 + x / 8 + n, 90 + y / 10 + n, 255);
      }
    }
    out.push_back(makePng(800, 600, px));
  }
  // Portrait 300x400: flat-coloured shapes with outlines on a transparent field.
  {
    // Zero is transparent black, so whatever no shape below covers stays transparent. The shapes
    // are painted in order, later ones over earlier ones.
    std::vector<std::uint32_t> px(300 * 400, 0);
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 300; ++x) {
        int dx = x - 150, dy = y - 140;
        int d = dx * dx + dy * dy;
        std::uint32_t& p = px[static_cast<std::size_t>(y * 300 + x)];
        // The body widens downwards: its half-width limit is 120 - 149 / 3 = 71 at y = 251 and 120
        // at y = 399.
        if (y > 250 && std::abs(dx) < 120 - (400 - y) / 3) p = rgba(80, 80, 160, 255);
        // A disc of radius 100 around (150, 140); the outer four pixels of the radius form the
        // dark outline.
        if (d < 100 * 100) p = d > 96 * 96 ? rgba(40, 20, 20, 255) : rgba(250, 220, 200, 255);
        // Repaints the top of the disc, outline included, so this must follow the line above.
        if (d < 100 * 100 && y < 110) p = rgba(120, 60, 30, 255);
        // Two spots of radius 8 centred on (115, 135) and (185, 135), painted last to stay
        // visible.
        if ((dx + 35) * (dx + 35) + (dy + 5) * (dy + 5) < 64 || (dx - 35) * (dx - 35) + (dy + 5) * (dy + 5) < 64)
          p = rgba(20, 20, 20, 255);
      }
    }
    out.push_back(makePng(300, 400, px));
  }
  return out;
}

// Builds a mono 16-bit PCM file: header fields, a decaying tone with noise, then half a second of
// zero samples. The same arguments give the same tone on a given build, as the generator is seeded
// from `seed`.
Bytes makeWav(double seconds, double frequency, unsigned seed) {
  const int rate = 44100;
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 0.02);
  auto frames = static_cast<std::uint32_t>(seconds * rate);
  Bytes wav = {'R', 'I', 'F', 'F'};
  put32le(wav, 36 + frames * 2);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The format block is 16 bytes: PCM, one channel, sample rate, bytes per second, bytes per
  // frame, bits per sample. The rate-derived values must change together if the channel count or
  // sample width does.
  put32le(wav, 16);
  put16le(wav, 1);
  put16le(wav, 1);
  put32le(wav, rate);
  put32le(wav, rate * 2);
  put16le(wav, 2);
  put16le(wav, 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put32le(wav, frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    double t = i / static_cast<double>(rate);
    // The level falls to about 5 % after one second. It scales the noise as well, so both fade
    // together.
    double envelope = std::exp(-3.0 * t);
    double v = envelope * (0.6 * std::sin(2 * M_PI * frequency * t) + 0.2 * std::sin(2 * M_PI * frequency * 2.01 * t)) +
               envelope * noise(rng);
    // Clamping comes before scaling, so the result stays within -32000..32000 and fits 16 bits
    // even when noise adds to a peak.
    auto s = static_cast<std::int16_t>(std::lround(std::max(-1.0, std::min(1.0, v)) * 32000));
    put16le(wav, static_cast<std::uint16_t>(s));
  }
  // Effects end in digital silence, as most do.
  wav.resize(wav.size() + rate / 2 * 2, 0);
  return wav;
}

// Six tones lasting 0.4, 0.7 and so on up to 1.9 seconds, each with its own noise seed.
std::vector<Bytes> makeSounds() {
  std::vector<Bytes> out;
  const double notes[] = {440, 660, 880, 330, 523.25, 1046.5};
  for (unsigned i = 0; i < 6; ++i) out.push_back(makeWav(0.4 + 0.3 * i, notes[i], i));
  return out;
}

// `run` must process `bytesPerRun` bytes per call. Taking the best round drops those slowed by
// other work on the machine.
template <class F>
double mbPerSecond(std::size_t bytesPerRun, F run) {
  // Repeats until half a second has passed; the best of three such rounds counts.
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    std::size_t runs = 0;
    auto start = Clock::now();
    double elapsed = 0;
    // The body runs at least once, however slow it is, and `elapsed` includes the last run's
    // overshoot, so the rate stays right.
    do {
      run();
      ++runs;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.5);
    // Decimal megabytes: 3,000,000 bytes run 100 times in 0.5 s is 600 MB/s.
    best = std::max(best, static_cast<double>(bytesPerRun) * static_cast<double>(runs) / elapsed / 1e6);
  }
  return best;
}

// A volatile write has to be carried out, which gives the decoded buffer a use and keeps the timed
// work from looking dead to the optimiser.
volatile std::uint8_t g_sink;

double percent(std::size_t part, std::size_t whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Encodes and deflates everything up front, times three ways of producing the same bytes, then
// verifies the round trip outside the timings. At least one file must be non-empty, since the sink
// reads `out[0]` and the percentages divide by `total`.
void report(const char* kind, const std::vector<Bytes>& files) {
  std::size_t total = 0, ours = 0, oursPacked = 0, zlib9 = 0;
  std::vector<Bytes> lz, deflated;
  auto encodeStart = Clock::now();
  for (const auto& f : files) lz.push_back(archive::lzEncode(f.data(), f.size()));
  double encodeSeconds = std::chrono::duration<double>(Clock::now() - encodeStart).count();
  for (std::size_t i = 0; i < files.size(); ++i) {
    total += files[i].size();
    // `ours` keeps the encoder's full output even where it grew. A 1000-byte file encoded to 1010
    // adds 1010 here but 1000 to `oursPacked`.
    ours += lz[i].size();
    oursPacked += std::min(lz[i].size(), files[i].size());  // the packer stores what does not shrink
    uLongf size = compressBound(static_cast<uLong>(files[i].size()));
    Bytes z(size);
    compress2(z.data(), &size, files[i].data(), static_cast<uLong>(files[i].size()), 9);
    z.resize(size);
    zlib9 += z.size();
    deflated.push_back(std::move(z));
  }
  Bytes out(0);
  std::size_t largest = 0;
  // One buffer, sized for the largest file before any clock starts, serves all three measurements,
  // so allocation is not timed.
  for (const auto& f : files) largest = std::max(largest, f.size());
  out.resize(largest);
  // `total` is the decoded size here and in the next two measurements, which makes the three rates
  // comparable.
  double decode = mbPerSecond(total, [&] {
    for (std::size_t i = 0; i < files.size(); ++i) {
      archive::lzDecode(lz[i].data() + archive::kLzHeaderSize, lz[i].size() - archive::kLzHeaderSize, lz[i][8],
                        out.data(), files[i].size());
    }
    g_sink = out[0];
  });
  double copy = mbPerSecond(total, [&] {
    for (const auto& f : files) std::memcpy(out.data(), f.data(), f.size());
    g_sink = out[0];
  });
  double inflate = mbPerSecond(total, [&] {
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Reset for every file, because uncompress replaces the capacity with the decoded length; a
      // small file would otherwise leave too little room declared for a larger one after it.
      uLongf size = static_cast<uLongf>(out.size());
      uncompress(out.data(), &size, deflated[i].data(), static_cast<uLong>(deflated[i].size()));
    }
    g_sink = out[0];
  });
  // Decodes once more into a buffer of the exact size and compares both status and bytes. A
  // failure is printed but does not stop the run or change the exit code.
  for (std::size_t i = 0; i < files.size(); ++i) {
    Bytes check(files[i].size());
    if (archive::lzDecode(lz[i].data() + archive::kLzHeaderSize, lz[i].size() - archive::kLzHeaderSize, lz[i][8],
                          check.data(), check.size()) != archive::LzStatus::Ok ||
        check != files[i]) {
      std::printf("%s: round trip FAILED on file %zu\n", kind, i);
    }
  }
  std::printf("%-22s %3zu files %9zu bytes\n", kind, files.size(), total);
  std::printf("  size after packing     kubelo-pak %6.1f %% (LZ alone %6.1f %%)   zlib -9 %6.1f %%\n",
              percent(oursPacked, total), percent(ours, total), percent(zlib9, total));
  std::printf("  decode, MB/s of output LZ decoder %8.0f   memcpy %8.0f   zlib inflate %8.0f\n", decode, copy, inflate);
  std::printf("  LZ encoder             %8.1f MB/s\n", static_cast<double>(total) / encodeSeconds / 1e6);
}

// The members of the game's built archives, by extension; empty when they are not built.
void addGameData(const std::string& path, std::vector<Bytes>& png, std::vector<Bytes>& wav, std::vector<Bytes>& ogg) {
  std::string problem;
  auto a = archive::Archive::open(archive::openFileSource(path), "Vilmartop", &problem);
  // An archive that cannot be opened leaves the three lists as they were; main reports the
  // absence.
  if (!a) return;
  a->forEachMember(
      [&](const std::string& name, const archive::MemberInfo& m) {
        archive::MemberStream stream;
        std::string why;
        if (m.isDirectory() || !a->openMember(m, stream, &why)) return true;
        Bytes b(static_cast<std::size_t>(stream.size()));
        stream.read(b.data(), b.size());
        // The last four characters, case-sensitive: "a.png" gives ".png". Names of four characters
        // or fewer give an empty extension, and whatever is neither .png nor .wav goes to `ogg`.
        std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
        (ext == ".png" ? png : ext == ".wav" ? wav : ogg).push_back(std::move(b));
        return true;
      },
      &problem);
}

}  // namespace

int main() {
  std::vector<Bytes> pictures = makePictures();
  std::vector<Bytes> sounds = makeSounds();
  std::vector<Bytes> music;
  std::mt19937 rng(9);
  Bytes oggLike(2 << 20);
  // Keeps the low eight bits of each draw, which leaves no pattern for either compressor to use.
  for (auto& b : oggLike) b = static_cast<std::uint8_t>(rng());
  music.push_back(oggLike);
  std::vector<Bytes> all = pictures;
  all.insert(all.end(), sounds.begin(), sounds.end());
  all.insert(all.end(), music.begin(), music.end());
  std::printf("archive_bench: sizes as %% of the original; throughput as MB of decoded output per second\n\n");
  report("PNG pictures", pictures);
  report("WAV effects (16-bit)", sounds);
  report("Ogg stand-in (noise)", music);
  report("all together", all);

  // Both archives add to the same lists, so each kind is reported once across the two.
  std::vector<Bytes> png, wav, ogg;
  addGameData(std::string(KUBELO_BINARY_DIR) + "/dat/kubelo_a.pak", png, wav, ogg);
  addGameData(std::string(KUBELO_BINARY_DIR) + "/dat/kubelo_b.pak", png, wav, ogg);
  if (png.empty() && wav.empty()) {
    std::printf("\n(the game's archives are not built in %s/dat: no figures for the real data)\n", KUBELO_BINARY_DIR);
    return 0;
  }
  std::printf("\nthe game's own data, from %s/dat\n\n", KUBELO_BINARY_DIR);
  // The checks keep empty lists out of `report`, which needs data to divide by.
  if (!png.empty()) report("game PNG pictures", png);
  if (!wav.empty()) report("game WAV effects", wav);
  if (!ogg.empty()) report("game Ogg music", ogg);
  return 0;
}
