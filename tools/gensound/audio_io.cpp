/*
 * Packs stereo float samples into WAV and Ogg Vorbis files, reads them back, and measures and
 * adjusts their level. The byte helpers and toPcm16 serve the WAV pair, while the Ogg pair hands
 * the samples to libvorbis as floats. Both loudness functions run the signal through KWeight by
 * way of weightedSums and turn mean squares into LUFS. masterTo ties the level functions together:
 * measure, scale, limit, then the same again. Readers give two channels whatever the file holds
 * and report the file's own channel count and rate, so the caller has to judge those.
 */
#include "audio_io.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace gs {
namespace {

// Low byte first, as RIFF wants, whatever the byte order of the machine: 0x1234 goes out as 34 12.
void put16(std::vector<unsigned char>& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
unsigned get16(const unsigned char* p) { return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8; }

// Clamping comes before the conversion, so a sample beyond full scale sticks at +-32767 instead of
// wrapping to the opposite sign. -32768 is not produced: -1.0 gives -32767.
std::int16_t toPcm16(float v) {
  const double x = std::clamp(static_cast<double>(v), -1.0, 1.0) * 32767.0;
  return static_cast<std::int16_t>(std::lrint(x));
}

// One second-order filter section with its coefficients already divided by a0. z1 and z2 carry the
// past between calls, so each channel needs its own object and samples must arrive in order.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double z1 = 0, z2 = 0;
  double run(double x) {
    const double y = b0 * x + z1;
    // z1 takes the old z2, so these two updates cannot change places.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// The two-stage K-weighting filter (a high shelf for the head, a high pass) for 44.1 kHz.
struct KWeight {
  // Value-initialised first, then replaced by the constructor; the fresh Biquads start with empty
  // delay states.
  Biquad shelf{}, hp{};
  KWeight() {
    // The coefficients are worked out from kRate through the tangent (bilinear) mapping, so they
    // fit signals at that rate; samples at another rate would be weighted wrongly.
    const double fs = kRate;
    double K = std::tan(kPi * 1681.974450955533 / fs);
    const double Q = 0.7071752369554196;
    // About 4 dB of shelf gain as a linear factor, roughly 1.585.
    const double Vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double Vb = std::pow(Vh, 0.4996667741545416);
    double a0 = 1.0 + K / Q + K * K;
    shelf = Biquad{(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
                   2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
    K = std::tan(kPi * 38.13547087602444 / fs);
    const double Q2 = 0.5003270373238773;
    a0 = 1.0 + K / Q2 + K * K;
    // The numerator 1, -2, 1 sums to zero, so a constant offset in the signal adds nothing to the
    // loudness once the filter has settled.
    hp = Biquad{1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q2 + K * K) / a0};
  }
  // Advances both filters by one sample, so it must be called exactly once per sample.
  double square(double x) {
    const double y = hp.run(shelf.run(x));
    return y * y;
  }
};

// Sums of the K-weighted squares of both channels over consecutive `hop`-sample stretches.
std::vector<double> weightedSums(const Stereo& s, std::size_t hop) {
  // One filter pair per channel, kept running across hop borders; restarting it at each hop would
  // add a false transient to each sum.
  KWeight kl, kr;
  std::vector<double> sums;
  double acc = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    acc += kl.square(s.l[i]) + kr.square(s.r[i]);
    if (++n == hop) {
      sums.push_back(acc);
      acc = 0;
      n = 0;
    }
  }
  // A shorter last stretch gets a sum too: 10000 samples with a hop of 4410 give three sums, the
  // last over 1180 samples. The caller has to know which sums are complete.
  if (n > 0) sums.push_back(acc);
  return sums;
}

}  // namespace

// Builds the whole file in memory, so the sizes in the header are known before anything is written
// and the file is created just before the write.
bool writeWav(const std::string& path, const Stereo& s, std::string& err) {
  std::vector<unsigned char> b;
  const auto frames = static_cast<std::uint32_t>(s.size());
  const std::uint32_t dataBytes = frames * 4;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 bytes of tag and length: the 44-byte header counts as 36.
  // One second at 44100 Hz is 176400 data bytes, so 176436 is stored here.
  put32(b, 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 2);
  put32(b, kRate);
  // Bytes per second: each frame is two channels of two bytes, which is also the block alignment
  // of 4 below.
  put32(b, kRate * 4);
  put16(b, 4);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, dataBytes);
  for (std::size_t i = 0; i < s.size(); ++i) {
    put16(b, static_cast<std::uint16_t>(toPcm16(s.l[i])));
    put16(b, static_cast<std::uint16_t>(toPcm16(s.r[i])));
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) {
    err = "cannot create " + path;
    return false;
  }
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) {
    err = "cannot write " + path;
    return false;
  }
  return true;
}

// Walks the chunks until the first data chunk and skips those it does not know. channels, rate and
// bits are set as soon as fmt is read, so they may have changed even when the result is false; s
// is replaced only once the format is accepted.
bool readWav(const std::string& path, Stereo& s, int& channels, int& rate, int& bits, std::string& err) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    err = "cannot open " + path;
    return false;
  }
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    err = path + ": not a RIFF/WAVE file";
    return false;
  }
  bool haveFmt = false;
  unsigned format = 0;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const std::uint32_t size = get32(b.data() + pos + 4);
    const std::size_t body = pos + 8;
    // The loop condition guarantees body <= b.size(), so this subtraction cannot wrap, and a huge
    // size field is caught before anything is read through it.
    if (size > b.size() - body) {
      err = path + ": chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
      if (size < 16) {
        err = path + ": short fmt chunk";
        return false;
      }
      format = get16(b.data() + body);
      channels = static_cast<int>(get16(b.data() + body + 2));
      rate = static_cast<int>(get32(b.data() + body + 4));
      bits = static_cast<int>(get16(b.data() + body + 14));
      haveFmt = true;
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      // The fmt chunk has to come first, since the frame size depends on it. The rate is passed on
      // unchecked.
      if (!haveFmt || format != 1 || bits != 16 || channels < 1 || channels > 2) {
        err = path + ": not 16-bit PCM mono or stereo";
        return false;
      }
      const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
      // Rounds down, so an incomplete frame at the end is dropped: 10 bytes of stereo give 2
      // frames.
      const std::size_t frames = size / frameBytes;
      s = Stereo(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* p = b.data() + body + i * frameBytes;
        const auto l = static_cast<std::int16_t>(get16(p));
        // Mono is copied to both sides, so later code can count on two channels.
        const auto r = channels == 2 ? static_cast<std::int16_t>(get16(p + 2)) : l;
        // Dividing by 32768 maps the lowest value to exactly -1.0 and keeps the highest just under
        // 1.0.
        s.l[i] = static_cast<float>(l) / 32768.f;
        s.r[i] = static_cast<float>(r) / 32768.f;
      }
      return true;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte body at 20
    // puts the next chunk at 26.
    pos = body + size + (size & 1);
  }
  err = path + ": no data chunk";
  return false;
}

// Encodes in the order libvorbis needs: settings, three header packets, audio in chunks, then an
// end mark. An empty signal still yields the headers and the end of the stream.
bool writeOgg(const std::string& path, const Stereo& s, float quality, std::string& err) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    err = "cannot create " + path;
    return false;
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, kRate, quality) != 0) {
    vorbis_info_clear(&vi);
    std::fclose(f);
    err = "vorbis encoder setup failed";
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "kubelo-gensound");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x4B75626C);  // fixed serial: identical input gives identical bytes
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  // Identification, comment and setup headers must enter the stream in this order. They are then
  // flushed, not just paged out, because Vorbis audio has to begin on a fresh page.
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  bool ok = true;
  // A short write clears ok and the encoding carries on, so every path after setup reaches the
  // same cleanup, and the error is reported at the end.
  const auto writePage = [&]() {
    if (std::fwrite(og.header, 1, static_cast<std::size_t>(og.header_len), f) !=
            static_cast<std::size_t>(og.header_len) ||
        std::fwrite(og.body, 1, static_cast<std::size_t>(og.body_len), f) != static_cast<std::size_t>(og.body_len))
      ok = false;
  };
  while (ogg_stream_flush(&os, &og) != 0) writePage();
  // Takes every block the encoder has ready, turns it into packets and writes the pages that are
  // full. It has to run after each vorbis_analysis_wrote; partly filled pages stay in the stream
  // for a later call or the final flush.
  const auto drain = [&]() {
    ogg_packet op;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) writePage();
      }
    }
  };
  constexpr std::size_t kChunk = 4096;
  for (std::size_t pos = 0; pos < s.size(); pos += kChunk) {
    // The last chunk may be short: 10000 samples go in as 4096, 4096 and 1808.
    const std::size_t n = std::min(kChunk, s.size() - pos);
    float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    std::memcpy(buf[0], s.l.data() + pos, n * sizeof(float));
    std::memcpy(buf[1], s.r.data() + pos, n * sizeof(float));
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    drain();
  }
  // Zero samples mean end of input. The encoder then releases what it held back and marks the last
  // packet, whose position lets a decoder recover the exact sample count.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  while (ogg_stream_flush(&os, &og) != 0) writePage();
  // Torn down from the inside out: the block and the encoder state refer to vi, so vi is cleared
  // last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  // Closing flushes buffered bytes, so a full disk may show up only here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) err = "cannot write " + path;
  return ok;
}

bool readOgg(const std::string& path, Stereo& s, int& channels, long& rate, std::int64_t& pcmTotal, std::string& err) {
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) {
    err = path + ": not an Ogg Vorbis file";
    return false;
  }
  const vorbis_info* vi = ov_info(&vf, -1);
  channels = vi ? vi->channels : 0;
  rate = vi ? vi->rate : 0;
  pcmTotal = ov_pcm_total(&vf, -1);
  // Checked before the reserve calls, so a wrong length cannot ask for huge memory. The limit is
  // ten minutes, 26,460,000 samples at 44100 Hz.
  if (channels < 1 || channels > 2 || pcmTotal < 0 || pcmTotal > std::int64_t{kRate} * 600) {
    ov_clear(&vf);
    err = path + ": unexpected channels or length";
    return false;
  }
  s = Stereo();
  s.l.reserve(static_cast<std::size_t>(pcmTotal));
  s.r.reserve(static_cast<std::size_t>(pcmTotal));
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    // May return fewer samples than asked for; 0 is the end of the stream. A negative result,
    // which includes a gap in the data, fails the whole read and leaves the samples decoded so far
    // in s.
    const long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n == 0) break;
    if (n < 0) {
      ov_clear(&vf);
      err = path + ": decode error";
      return false;
    }
    for (long i = 0; i < n; ++i) {
      s.l.push_back(pcm[0][i]);
      s.r.push_back(pcm[channels == 2 ? 1 : 0][i]);
    }
  }
  ov_clear(&vf);
  return true;
}

double integratedLoudness(const Stereo& s) {
  // 400 ms blocks every 100 ms (four 100 ms hops each), gated at -70 LUFS and 10 LU under the mean.
  const std::size_t hop = kRate / 10, block = 4 * hop;
  // Under 400 ms (17640 samples) there is no complete block to gate, so the ungated measure stands
  // in.
  if (s.size() < block) return plainLoudness(s);
  const auto hops = weightedSums(s, hop);
  std::vector<double> z;
  // Counts complete hops only, so the short last sum is left out. One second has 10 hops and gives
  // 7 blocks, starting at hops 0 to 6.
  for (std::size_t a = 0; (a + 4) * hop <= s.size(); ++a)
    z.push_back((hops[a] + hops[a + 1] + hops[a + 2] + hops[a + 3]) / static_cast<double>(block));
  // The floor keeps log10 away from zero; digital silence comes out near -200.7.
  const auto lufs = [](double ms) { return -0.691 + 10.0 * std::log10(std::max(ms, 1e-20)); };
  double sum = 0;
  std::size_t n = 0;
  for (double v : z)
    if (lufs(v) > -70.0) {
      sum += v;
      ++n;
    }
  if (n == 0) return -70.0;
  // The second gate sits below the mean energy of the blocks that passed the first, not below a
  // mean of their dB values, so quiet passages do not pull down the figure for the loud ones.
  const double rel = lufs(sum / static_cast<double>(n)) - 10.0;
  sum = 0;
  n = 0;
  for (double v : z)
    if (lufs(v) > -70.0 && lufs(v) > rel) {
      sum += v;
      ++n;
    }
  return n ? lufs(sum / static_cast<double>(n)) : -70.0;
}

double plainLoudness(const Stereo& s) {
  // Must come first: without samples there would be no sums[0].
  if (s.size() == 0) return -70.0;
  // A hop as long as the signal gives one sum over all of it.
  const auto sums = weightedSums(s, s.size());
  return -0.691 + 10.0 * std::log10(std::max(sums[0] / static_cast<double>(s.size()), 1e-20));
}

// The largest sample value, not the peak of the curve between samples; 0 for an empty signal.
float peakOf(const Stereo& s) {
  float p = 0;
  for (std::size_t i = 0; i < s.size(); ++i) p = std::max({p, std::abs(s.l[i]), std::abs(s.r[i])});
  return p;
}

void scale(Stereo& s, double gain) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    s.l[i] = static_cast<float>(s.l[i] * gain);
    s.r[i] = static_cast<float>(s.r[i] * gain);
  }
}

// The tanh curve leaves the knee with slope 1, so there is no corner in the waveform. With knee
// 0.8 and ceiling 1.0, an input of 1.0 becomes 0.8 + 0.2 * tanh(1), about 0.952. ceiling must be
// greater than knee, since room is a divisor.
void softLimit(Stereo& s, float knee, float ceiling) {
  const double room = ceiling - knee;
  const auto f = [&](float v) {
    const double a = std::abs(v);
    if (a <= knee) return v;
    const double y = knee + room * std::tanh((a - knee) / room);
    return static_cast<float>(v < 0 ? -y : y);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    s.l[i] = f(s.l[i]);
    s.r[i] = f(s.r[i]);
  }
}

void masterTo(Stereo& s, double targetLufs, float ceiling) {
  const float knee = ceiling * 0.8f;
  // Limiting takes away some loudness, so the second pass measures again and makes up most of the
  // loss. The limiter stays last in each pass, because scaling after it could lift peaks over the
  // ceiling. From -20 to -14 LUFS the gain is 10^(6/20), about 1.995.
  for (int pass = 0; pass < 2; ++pass) {
    const double now = integratedLoudness(s);
    scale(s, std::pow(10.0, (targetLufs - now) / 20.0));
    softLimit(s, knee, ceiling);
  }
}

}  // namespace gs
