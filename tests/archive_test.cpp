// The archive format: key, scrambling, names, the LZ decoder and encoder, and reading
// archives (good and damaged) from memory.
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/key.h"
#include "archive/lz.h"
#include "archive/names.h"
#include "archive/pack.h"

using namespace archive;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The second field of PackEntry tells a folder from a file: false here with data and no children,
// true in folder() with children and no data.
PackEntry file(std::string name, Bytes data) { return PackEntry{std::move(name), false, std::move(data), {}}; }
PackEntry folder(std::string name, std::vector<PackEntry> children) {
  return PackEntry{std::move(name), true, {}, std::move(children)};
}

// Gives data that compresses well. `pattern` must not be empty, since its size is the divisor.
Bytes repeating(std::size_t size, const std::string& pattern) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(pattern[i % pattern.size()]);
  return b;
}

// std::mt19937 yields the same sequence on every platform for a given seed, so expected sizes and
// damaged archives stay repeatable.
Bytes noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// A small tree with what tends to break readers: an empty file, a compressible and an
// incompressible one, nested folders, an empty folder, double-byte names.
PackEntry sampleTree() {
  // Tests pick members by their index here (children[2] is noise.bin, children[4] is sub), and the
  // damage tests also depend on the sorted order of these names. Adding or renaming an entry means
  // checking both.
  return folder("", {
                        file("Fblack.png", repeating(5000, "\x89PNG block block block ")),
                        file("empty.bin", {}),
                        file("noise.bin", noise(3000, 1)),
                        file("\x83\x61.wav", bytesOf("shift-jis name whose second byte is a")),
                        folder("sub", {file("se10.wav", repeating(20000, "RIFF....WAVE")),
                                       folder("deeper", {file("x.txt", bytesOf("deep"))}), folder("nothing", {})}),
                    });
}

// A failed write is recorded but does not stop the test; the caller then works on whatever `out`
// holds.
Bytes pack(const PackEntry& tree, const PackOptions& options) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(writeArchive(tree, options, out, error)) << error;
  return out;
}

PackOptions withKey(unsigned version, bool store = false) {
  PackOptions o;
  o.keyString = "Vilmartop";
  o.version = version;
  o.store = store;
  return o;
}

// A caller that passes no `problem` still hands Archive::open a valid string to write to.
std::shared_ptr<Archive> openBytes(Bytes bytes, const char* key = "Vilmartop", std::string* problem = nullptr) {
  std::string ignored;
  return Archive::open(makeMemorySource(std::move(bytes)), key, problem ? problem : &ignored);
}

// "sub/se10.wav" becomes {"sub", "se10.wav"}. There is always at least one part, and a doubled or
// trailing "/" gives an empty one. Only "/" splits, so a 0x5C byte inside a double-byte name is
// left alone.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Reads a member whole; fails the test when it cannot be found or opened.
Bytes readMember(const Archive& a, const std::string& path) {
  MemberInfo m;
  std::string problem;
  EXPECT_EQ(a.find(split(path), m, &problem), Archive::Lookup::Found) << path << " " << problem;
  MemberStream s;
  // Returns early because a stream that did not open has no size to rely on. The empty result
  // could equal an empty member's contents, but the failure is already recorded.
  if (!a.openMember(m, s, &problem)) {
    ADD_FAILURE() << path << ": " << problem;
    return {};
  }
  Bytes out(static_cast<std::size_t>(s.size()));
  // One call must deliver the whole member; a short count is a failure, not a cue to read again.
  EXPECT_EQ(s.read(out.data(), out.size()), out.size());
  return out;
}

Archive::Lookup lookUp(const Archive& a, const std::string& path) {
  MemberInfo m;
  std::string problem;
  return a.find(split(path), m, &problem);
}

// --- key and scrambling ---------------------------------------------------------------

TEST(ArchiveKey, KeyStringIsRepeatedToTwelveBytesBeforeTheTransform) {
  struct Case {
    const char* shortKey;
    const char* filled;
  } cases[] = {
      {"Vilmartop", "VilmartopVil"},        // 9 characters and the first 3
      {"abcd", "abcdabcdabcd"},             // exactly three copies
      {"abcde", "abcdeabcdeab"},            // two copies and the first 2
      {"abcdefghijklmnop", "abcdefghijkl"}  // only the first 12 count
  };
  // Both spellings fill the same 12 bytes, so they must give equal keys: "abcde" is written twice
  // and then "ab" makes up the rest.
  for (const auto& c : cases) EXPECT_EQ(makeArchiveKey(c.shortKey), makeArchiveKey(c.filled)) << c.shortKey;
  EXPECT_EQ(makeArchiveKey(nullptr), makeArchiveKey(""));
  EXPECT_NE(makeArchiveKey(nullptr), makeArchiveKey("Vilmartop"));
}

TEST(ArchiveKey, FixedPositionsAreInvertedOrNibbleSwapped) {
  // Twelve characters, so no filling takes place and each result comes from its own byte. 0x12
  // inverted is 0xED, 0x9A gives 0x65 and 0xDE gives 0x21, while 0x34 with its halves swapped is
  // 0x43.
  ArchiveKey k = makeArchiveKey("\x12\x34\x56\x78\x9A\xBC\xDE\xF0\x11\x22\x33\x44");
  EXPECT_EQ(k[0], 0xED);  // inverted
  EXPECT_EQ(k[1], 0x43);  // nibbles swapped
  // Swapping and inverting 0x78 leads back to 0x78, so this one value would look the same at an
  // untouched position.
  EXPECT_EQ(k[3], 0x78);  // swapped to 0x87, then inverted
  EXPECT_EQ(k[4], 0x65);
  EXPECT_EQ(k[6], 0x21);
}

TEST(ArchiveKey, EveryPositionKeepsDistinctKeyStringsDistinct) {
  // Each transform must be a permutation of the byte values, or two key strings would
  // scramble alike.
  for (std::size_t pos = 0; pos < kKeySize; ++pos) {
    std::vector<bool> seen(256, false);
    // Starts at 1 because a zero byte would end the C string early, and the shorter key would then
    // be filled by repetition.
    for (int v = 1; v < 256; ++v) {
      std::string s(12, 'x');
      s[pos] = static_cast<char>(v);
      // Only the byte at `pos` is looked at; the eleven others stay "x". A value seen twice would
      // mean that two keys differing only here scramble alike.
      std::uint8_t out = makeArchiveKey(s.c_str())[pos];
      EXPECT_FALSE(seen[out]) << "position " << pos << " value " << v;
      seen[out] = true;
    }
  }
  // The two must differ, or an archive packed without a key could not be told from one packed with
  // the fallback key.
  EXPECT_NE(fallbackArchiveKey(), makeArchiveKey(nullptr));
}

TEST(ArchiveKey, ScramblingUsesTheFileOffsetModuloTwelve) {
  ArchiveKey key = makeArchiveKey("Vilmartop");
  Bytes plain = noise(100, 7);
  Bytes whole(1100, 0);
  // 1000 is 83 times 12 plus 4, so the first byte placed here meets key[4]. An offset divisible by
  // 12 would not show whether the offset counts at all.
  std::copy(plain.begin(), plain.end(), whole.begin() + 1000);
  scramble(whole.data(), whole.size(), 0, key);
  // A member at offset 1000 unscrambles on its own, starting with key index 4.
  Bytes part(whole.begin() + 1000, whole.end());
  EXPECT_EQ(part[0], plain[0] ^ key[4]);
  // The offset passed is the one in the file, not in `part`. With 0 the key would start four bytes
  // too early and the result would be wrong.
  scramble(part.data(), part.size(), 1000, key);
  EXPECT_EQ(part, plain);
}

// --- names ----------------------------------------------------------------------------

TEST(ArchiveNames, SearchFormUpperCasesOnlySingleByteLetters) {
  struct Case {
    std::string name;
    std::uint32_t codePage;
    std::string form;
  } cases[] = {
      {"Fblack.png", 932, "FBLACK.PNG"},
      {"\x83\x61"
       "b.wav",
       932,
       "\x83\x61"
       "B.WAV"},  // second byte in a-z stays
      {"\xE0z", 932, "\xE0z"},
      {"\xA1z", 932, "\xA1Z"},  // 0xA1 is a single byte in code page 932
      {"\xA1z", 936, "\xA1z"},  // but a lead byte in 936, 949 and 950
      {"\xA1z", 949, "\xA1z"},
      {"\xA1z", 1252, "\xA1Z"},     // other pages follow the default rule
      {"end\x83", 932, "END\x83"},  // a lone lead byte at the end
  };
  // The form depends on where characters begin. In "\x83\x61" "b.wav" under 932, 0x83 leads and
  // takes 0x61 with it, so folding resumes at "b". Under 936, 0xA1 leads and protects the "z"
  // after it; under 932 it stands alone and the "z" is folded.
  for (const auto& c : cases) EXPECT_EQ(searchForm(c.name, c.codePage), c.form) << c.name << " " << c.codePage;
}

TEST(ArchiveNames, SearchNameAlwaysHasAZeroBytePadding) {
  // The padded length is units times four, with units = length / 4 + 1. Three letters and one zero
  // fill one unit; four letters need a second unit made only of zeros. The checksum adds up the
  // folded bytes, 65 + 66 + 67 here.
  SearchName three = makeSearchName("abc", 932);
  EXPECT_EQ(three.units, 1);
  // The explicit length is needed because the literal contains a zero byte, where a plain
  // conversion would stop.
  EXPECT_EQ(three.padded, std::string("ABC\0", 4));
  EXPECT_EQ(three.checksum, 'A' + 'B' + 'C');
  SearchName four = makeSearchName("abcd", 932);
  EXPECT_EQ(four.units, 2);
  EXPECT_EQ(four.padded, std::string("ABCD\0\0\0\0", 8));
}

// --- LZ decoder -----------------------------------------------------------------------

struct DecodeCase {
  // One decoder run: `outSize` is the size promised to lzDecode, and `status` is what it must
  // answer for exactly that size.
  const char* what;
  std::uint8_t escape;
  Bytes stream;
  std::size_t outSize;
  LzStatus status;
  Bytes expected;  // checked when status is Ok
};

TEST(ArchiveLz, DecoderFollowsTheTokenRules) {
  // A low escape value makes the shifted codes easy to reach. Length 6 at distance 1 gives (6 - 4)
  // << 3 = 16, which is not below K, so it is written as 17. The shift keeps a code from ever
  // equalling K, because K K already means a literal K. The distance is stored less one, hence the
  // 0x00 that follows.
  const std::uint8_t K = 0x10;
  // Code c' = (length - 4) << 3 | extension bit << 2 | (distance bytes - 1); written as
  // c' + 1 when c' >= K.
  const DecodeCase cases[] = {
      {"K K is one byte K", K, {K, K}, 1, LzStatus::Ok, {K}},
      {"distance 1, length 6", K, {0x41, K, 17, 0x00}, 7, LzStatus::Ok, Bytes(7, 0x41)},
      {"distance 2 repeats a pair",
       0xFF,
       {0x41, 0x42, 0xFF, 1 << 3 | 0, 0x01},
       7,
       LzStatus::Ok,
       {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41}},
      {"longest length 8195", 0xFF, {0x41, 0xFF, 31 << 3 | 4, 0xFF, 0x00}, 8196, LzStatus::Ok, Bytes(8196, 0x41)},
      {"two distance bytes",
       0xFF,
       {1, 2, 3, 4, 5, 0xFF, 0 << 3 | 1, 0x04, 0x00},
       9,
       LzStatus::Ok,
       {1, 2, 3, 4, 5, 1, 2, 3, 4}},
      {"escape at the very end", K, {0x41, K}, 1, LzStatus::Truncated, {}},
      {"missing length extension", 0xFF, {0x41, 0xFF, 4}, 1, LzStatus::Truncated, {}},
      {"missing distance byte", 0xFF, {0x41, 0xFF, 1, 0x00}, 1, LzStatus::Truncated, {}},
      {"unused distance width", 0xFF, {0x41, 0xFF, 3, 0, 0, 0, 0}, 5, LzStatus::BadToken, {}},
      {"reference before the start", 0xFF, {0x41, 0xFF, 0, 0x01}, 5, LzStatus::BadDistance, {}},
      {"reference at the very start", 0xFF, {0xFF, 0, 0x00}, 4, LzStatus::BadDistance, {}},
      {"more output than the size", 0xFF, {0x41, 0x42, 0x43}, 2, LzStatus::Overflow, {}},
      {"reference past the size", K, {0x41, K, 17, 0x00}, 5, LzStatus::Overflow, {}},
      {"stream ends before the size", 0xFF, {0x41}, 2, LzStatus::ShortOutput, {}},
  };
  // The longest length works out as 4 + 31 + 255 * 32 = 8195: five bits from the code and eight
  // from the extension byte. In the pair case length 5 exceeds distance 2, so the copy must go
  // byte by byte and reread bytes it has just written.
  for (const auto& c : cases) {
    Bytes out(c.outSize + 16, 0xEE);  // room behind the output shows any stray write
    std::size_t produced = 0;
    LzStatus status = lzDecode(c.stream.data(), c.stream.size(), c.escape, out.data(), c.outSize, &produced);
    EXPECT_EQ(status, c.status) << c.what << ": " << lzStatusText(status);
    // Holds for failed runs as well: the count may never pass the promised size, whatever the
    // stream asks for.
    EXPECT_LE(produced, c.outSize) << c.what;
    for (std::size_t i = c.outSize; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
    // After an error the contents of `out` are unspecified; only the guard bytes behind it are
    // checked.
    if (c.status == LzStatus::Ok) {
      out.resize(c.outSize);
      EXPECT_EQ(out, c.expected) << c.what;
    }
  }
}

TEST(ArchiveLz, StreamStopsExactlyAtItsSize) {
  // The bytes after the stream's end are not tokens, even when they would be read as one.
  Bytes buffer = {0x41, 0x42, 0xFF, 0x00, 0x00};
  Bytes out(2);
  // Only two of the five bytes are passed in. Read on, 0xFF 0x00 0x00 would be a copy of length 4
  // at distance 1, which does not fit in the two-byte output and would end in Overflow.
  EXPECT_EQ(lzDecode(buffer.data(), 2, 0xFF, out.data(), out.size()), LzStatus::Ok);
  EXPECT_EQ(out, (Bytes{0x41, 0x42}));
}

TEST(ArchiveLz, EncoderRoundTripsAndShrinksWhatRepeats) {
  Bytes allValues(4096);
  // 7 is odd, so any 256 neighbouring bytes hold every value once. Whichever escape byte the
  // encoder picks, it occurs in the data and must be written doubled.
  for (std::size_t i = 0; i < allValues.size(); ++i) allValues[i] = static_cast<std::uint8_t>(i * 7);
  Bytes farRepeat = noise(70000, 3);
  // The copy lies 70000 bytes back, beyond the 65536 that two distance bytes reach. Its limit of
  // 70000 + 546 is well below the 75000 bytes of input, so the encoder has to find the repeat to
  // pass.
  farRepeat.insert(farRepeat.end(), farRepeat.begin(), farRepeat.begin() + 5000);  // needs three distance bytes
  struct Case {
    const char* what;
    Bytes data;
    // A single byte may take two, as it could equal the escape and be doubled. The noise limits
    // leave 1/128 for such doubling.
    std::size_t atMost;  // compressed size, header included
  } cases[] = {
      {"empty", {}, kLzHeaderSize},
      {"one byte", {0x42}, kLzHeaderSize + 2},
      {"noise", noise(50000, 2), 50000 + 50000 / 128},
      {"zeros", Bytes(100000, 0), 200},
      {"text", repeating(30000, "the quick brown fox jumps over the lazy dog. "), 200},
      {"every byte value, escapes included", allValues, 1000},
      {"repeat 70000 bytes back", farRepeat, 70000 + 70000 / 128},
  };
  for (const auto& c : cases) {
    Bytes packed = lzEncode(c.data.data(), c.data.size());
    // Fatal, because the lines below read the header fields directly.
    ASSERT_GE(packed.size(), kLzHeaderSize) << c.what;
    std::uint32_t decoded, whole;
    // The header holds the decoded size at 0, the packed size with the header included at 4 and
    // the escape byte at 8; the token stream starts at kLzHeaderSize.
    std::memcpy(&decoded, packed.data(), 4);
    std::memcpy(&whole, packed.data() + 4, 4);
    EXPECT_EQ(decoded, c.data.size()) << c.what;
    EXPECT_EQ(whole, packed.size()) << c.what;
    Bytes out(c.data.size());
    EXPECT_EQ(lzDecode(packed.data() + kLzHeaderSize, packed.size() - kLzHeaderSize, packed[8], out.data(), out.size()),
              LzStatus::Ok)
        << c.what;
    EXPECT_EQ(out, c.data) << c.what;
    EXPECT_LE(packed.size(), c.atMost) << c.what;
  }
}

// --- reading archives -----------------------------------------------------------------

TEST(ArchiveFormat, EveryVersionStoredAndCompressedReadsBack) {
  PackEntry tree = sampleTree();
  for (unsigned version = 0; version <= 4; ++version) {
    for (bool store : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (store ? " stored" : " compressed"));
      auto a = openBytes(pack(tree, withKey(version, store)));
      ASSERT_TRUE(a);
      EXPECT_EQ(a->header().version, version);
      EXPECT_EQ(readMember(*a, "Fblack.png"), tree.children[0].data);
      EXPECT_EQ(readMember(*a, "empty.bin"), Bytes{});
      EXPECT_EQ(readMember(*a, "noise.bin"), tree.children[2].data);
      EXPECT_EQ(readMember(*a, "\x83\x61.wav"), tree.children[3].data);
      EXPECT_EQ(readMember(*a, "sub/se10.wav"), tree.children[4].children[0].data);
      // The upper-case path shows that folder names are matched by search name too, not just the
      // last part.
      EXPECT_EQ(readMember(*a, "SUB/DEEPER/X.TXT"), bytesOf("deep"));
      MemberInfo m;
      std::string problem;
      ASSERT_EQ(a->find({"sub", "se10.wav"}, m, &problem), Archive::Lookup::Found);
      // Versions 0 and 1 hold members uncompressed even when `store` is false, so the flag matters
      // only from version 2 on. se10.wav is used because its repeated pattern is sure to shrink.
      EXPECT_EQ(a->isCompressed(m), version >= 2 && !store);
    }
  }
}

TEST(ArchiveFormat, LookupComparesSearchNamesAndEntryKinds) {
  auto a = openBytes(pack(sampleTree(), withKey(4)));
  ASSERT_TRUE(a);
  struct Case {
    const char* path;
    Archive::Lookup result;
  } cases[] = {
      {"fblack.png", Archive::Lookup::Found},
      {"FBLACK.PNG", Archive::Lookup::Found},
      {"\x83\x61.WAV", Archive::Lookup::Found},
      {"\x83\x41.wav", Archive::Lookup::Missing},  // the second byte of a double-byte character is not folded
      {"sub", Archive::Lookup::Missing},           // a folder is not a file
      {"Fblack.png/x", Archive::Lookup::Missing},  // nor is a file a folder
      {"sub/nothing/x", Archive::Lookup::Missing},
      {"missing/se10.wav", Archive::Lookup::Missing},
      {"Fblack.pn", Archive::Lookup::Missing},
  };
  // A path that runs through a file, or ends on a folder, is plainly Missing and not reported as
  // damage.
  for (const auto& c : cases) EXPECT_EQ(lookUp(*a, c.path), c.result) << c.path;
}

TEST(ArchiveFormat, CodePageDecidesWhichBytesLeadADoubleByteCharacter) {
  PackEntry tree = folder("", {file("\xA1z.txt", bytesOf("x"))});
  PackOptions chinese = withKey(4);
  chinese.codePage = 936;
  auto a = openBytes(pack(tree, chinese));
  ASSERT_TRUE(a);
  // Under 936 the bytes 0xA1 and "z" form one character, so only the "txt" after the dot is
  // folded. Changing "z" to "Z" makes it another character, which the next lookup must miss.
  EXPECT_EQ(lookUp(*a, "\xA1z.TXT"), Archive::Lookup::Found);
  EXPECT_EQ(lookUp(*a, "\xA1Z.txt"), Archive::Lookup::Missing);
  // Versions before 4 have no code page and use the default rule.
  auto b = openBytes(pack(tree, withKey(3)));
  ASSERT_TRUE(b);
  EXPECT_EQ(lookUp(*b, "\xA1Z.txt"), Archive::Lookup::Found);
}

TEST(ArchiveFormat, KeysDecideWhatIsAnArchive) {
  Bytes packed = pack(sampleTree(), withKey(4));
  // Starts out non-empty to show that open clears it. A wrong key must leave no message, which
  // separates "not an archive" from "a damaged archive".
  std::string problem = "unset";
  EXPECT_FALSE(openBytes(packed, "another", &problem));
  EXPECT_EQ(problem, "");  // simply not an archive
  // This key fills to the same 12 bytes as the one used for packing.
  EXPECT_TRUE(openBytes(packed, "VilmartopVil"));
  PackOptions fallback = withKey(4);
  fallback.fallbackKey = true;
  // The key passed in is wrong on purpose: the reader has to try the fallback key by itself and
  // then say so through usedFallbackKey().
  auto a = openBytes(pack(sampleTree(), fallback), "whatever");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->usedFallbackKey());
  EXPECT_EQ(readMember(*a, "sub/deeper/x.txt"), bytesOf("deep"));
  PackOptions none;
  // Packed with no key string and opened with a null one: both lead to the same key, and it does
  // not count as the fallback.
  auto d = openBytes(pack(sampleTree(), none), nullptr);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->usedFallbackKey());
}

TEST(ArchiveFormat, WriterRefusesNamesTheReaderCouldNotFind) {
  // One tree per reason: two names with the same search name, a name containing a separator, an
  // empty name, and "..", which means the parent folder.
  const PackEntry trees[] = {
      folder("", {file("a.png", {}), file("A.PNG", {})}),
      folder("", {file("a\\b.png", {})}),
      folder("", {file("", {})}),
      folder("", {folder("..", {})}),
  };
  for (const auto& tree : trees) {
    Bytes out;
    std::string error;
    EXPECT_FALSE(writeArchive(tree, withKey(4), out, error));
    EXPECT_NE(error, "");
  }
}

TEST(ArchiveFormat, SameTreeGivesTheSameBytes) {
  PackEntry tree = sampleTree();
  PackEntry shuffled = tree;
  // Reverses only the root's children; the entries inside "sub" keep their order. Equal bytes
  // therefore show that the writer sorts the root itself.
  std::reverse(shuffled.children.begin(), shuffled.children.end());
  EXPECT_EQ(pack(tree, withKey(4)), pack(shuffled, withKey(4)));
}

// --- damaged archives -----------------------------------------------------------------

// Edits an archive in its unscrambled form.
class Damage {
 public:
  // Takes a whole archive packed with this key and keeps it unscrambled, so tests can edit plain
  // fields. One pass from offset 0 covers header, data and tables alike, because the key index
  // depends only on the file offset.
  explicit Damage(const Bytes& archive) : plain_(archive), key_(makeArchiveKey("Vilmartop")) {
    scramble(plain_.data(), plain_.size(), 0, key_);
  }
  std::uint32_t get32(std::size_t at) const {
    std::uint32_t v;
    // memcpy, because a field may lie at an address not aligned for a 32-bit read. Neither this
    // nor the setters check `at`; it must leave room for the value.
    std::memcpy(&v, plain_.data() + at, 4);
    return v;
  }
  void set32(std::size_t at, std::uint32_t v) { std::memcpy(plain_.data() + at, &v, 4); }
  void set16(std::size_t at, std::uint16_t v) { std::memcpy(plain_.data() + at, &v, 2); }
  Bytes bytes() const {
    // Scrambles a copy, so `plain_` stays editable after the call.
    Bytes b = plain_;
    scramble(b.data(), b.size(), 0, key_);
    return b;
  }
  // Header offset 12 holds the start of the table block. The offsets at 16 and 20 count from there
  // and not from the start of the file.
  std::size_t tableOffset() const { return get32(12); }
  std::size_t fileTable() const { return tableOffset() + get32(16); }
  std::size_t directoryTable() const { return tableOffset() + get32(20); }
  // The FileEntry of a root member by its index in the root folder (sorted by name).
  std::size_t rootEntry(std::size_t index) const { return fileTable() + get32(directoryTable() + 12) + 44 * index; }
  Bytes& plain() { return plain_; }

 private:
  Bytes plain_;
  ArchiveKey key_;
};

// Opens, walks and reads everything an archive offers; returns the first problem met.
std::string useEverything(const Bytes& bytes) {
  std::string problem;
  auto a = openBytes(bytes, "Vilmartop", &problem);
  // An unrecognised file leaves `problem` empty. It gets a text of its own here, because an empty
  // result from this function means that everything worked.
  if (!a) return problem.empty() ? "not an archive" : problem;
  std::string first;
  bool walked = a->forEachMember(
      [&](const std::string& path, const MemberInfo& m) {
        if (m.isDirectory()) return true;
        MemberStream s;
        std::string why;
        if (!a->openMember(m, s, &why)) {
          // Keeps the first problem but goes on walking, so members after a bad one are exercised
          // as well.
          if (first.empty()) first = path + ": " + why;
          return true;
        }
        // The size comes from the archive. This allocation depends on openMember having refused
        // absurd sizes, which the "absurd decoded size" case checks.
        Bytes out(static_cast<std::size_t>(s.size()));
        if (s.read(out.data(), out.size()) != out.size() && first.empty()) first = path + ": short read";
        MemberInfo again;
        std::string ignored;
        // The answer does not matter; the lookup is made just to run find over the same, possibly
        // damaged, tables.
        a->find(split(path), again, &ignored);
        return true;
      },
      &problem);
  // A walk that breaks off outranks any member's problem, so a case that expects a table error
  // sees that one.
  if (!walked) return problem;
  return first;
}

TEST(ArchiveDamage, BadOffsetsAndSizesFailWithAReason) {
  const Bytes good = pack(sampleTree(), withKey(4));
  // The undamaged archive must pass first, or the messages below could come from something other
  // than the edit.
  ASSERT_EQ(useEverything(good), "");
  // Root entries by name order: Fblack.png, empty.bin, noise.bin, sub, then the double-byte name.
  struct Case {
    const char* what;
    void (*edit)(Damage&);
    const char* expected;  // part of the reported problem
  } cases[] = {
      {"table block past the end", [](Damage& d) { d.set32(12, 0xFFFFFF00u); }, "table block"},
      {"table block too large", [](Damage& d) { d.set32(4, 0x7FFFFFFFu); }, "table block"},
      {"data start past the end", [](Damage& d) { d.set32(8, 0xFFFFFFF0u); }, "data start"},
      {"file table outside the block", [](Damage& d) { d.set32(16, 0x7FFFFFFFu); }, "tables"},
      {"tables on top of each other", [](Damage& d) { d.set32(20, d.get32(16)); }, "overlap"},
      {"version from the future", [](Damage& d) { d.set16(2, 5); }, "version 5"},
      {"root with too many entries", [](Damage& d) { d.set32(d.directoryTable() + 8, 0x10000000u); },
       "entries lie outside"},
      {"root entries past the table", [](Damage& d) { d.set32(d.directoryTable() + 12, 0xFFFFFF00u); },
       "entries lie outside"},
      {"name record outside the name table", [](Damage& d) { d.set32(d.rootEntry(0), 0x00FFFFFFu); }, "name record"},
      {"name longer than its table", [](Damage& d) { d.set16(d.tableOffset() + d.get32(d.rootEntry(0)), 0xFFFF); },
       "name record"},
      {"member data past the end", [](Damage& d) { d.set32(d.rootEntry(2) + 32, 0xFFFFFF00u); }, "outside"},
      {"member size past the end", [](Damage& d) { d.set32(d.rootEntry(2) + 36, 0x7FFFFFFFu); }, "outside"},
      {"folder record outside its table", [](Damage& d) { d.set32(d.rootEntry(3) + 32, 0x7FFFFFF0u); },
       "directory record"},
      {"folder that contains the root", [](Damage& d) { d.set32(d.rootEntry(3) + 32, 0); }, "loops"},
      {"absurd decoded size",
       [](Damage& d) {
         // Fblack.png is compressed: claim 4 GiB in both the entry and the member header.
         std::size_t entry = d.rootEntry(0);
         // Entry and member header must claim the same size. If just one were changed, the "does
         // not match" check would answer instead.
         d.set32(entry + 36, 0xFFFFFFF0u);
         d.set32(d.get32(8) + d.get32(entry + 32), 0xFFFFFFF0u);
       },
       "decoded size"},
      {"sizes that disagree", [](Damage& d) { d.set32(d.rootEntry(0) + 36, d.get32(d.rootEntry(0) + 36) + 1); },
       "does not match"},
      {"stream longer than the stored data",
       [](Damage& d) {
         std::size_t entry = d.rootEntry(0);
         // Offset 40 of the entry is the stored size and offset 4 of the member header the packed
         // size. One more than stored makes the stream reach past its own data.
         d.set32(d.get32(8) + d.get32(entry + 32) + 4, d.get32(entry + 40) + 1);
       },
       "longer than"},
      {"stream that ends early",
       [](Damage& d) {
         std::size_t entry = d.rootEntry(0);
         std::size_t member = d.get32(8) + d.get32(entry + 32);
         // The stream loses its last three bytes while the decoded size stays, so only decoding
         // can notice. The member opens and the fault appears while it is read.
         d.set32(member + 4, d.get32(member + 4) - 3);
       },
       "ends"},
      {"stored size too small for a header", [](Damage& d) { d.set32(d.rootEntry(0) + 40, 3); }, "outside"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so edits do not add up.
    Damage d(good);
    c.edit(d);
    std::string problem = useEverything(d.bytes());
    EXPECT_NE(problem.find(c.expected), std::string::npos) << c.what << ": got \"" << problem << "\"";
  }
}

TEST(ArchiveDamage, DirectoryLoopCannotTrapALookup) {
  Damage d(pack(sampleTree(), withKey(4)));
  // Offset 32 of a folder's entry gives its record in the directory table, and the root's record
  // is at 0.
  d.set32(d.rootEntry(3) + 32, 0);  // "sub" points back at the root
  auto a = openBytes(d.bytes());
  ASSERT_TRUE(a);
  // Each path part takes one step, so a lookup ends after as many steps as the path has parts,
  // loop or not. Opening succeeds too; it is the full walk that reports the loop.
  EXPECT_EQ(lookUp(*a, "sub/sub/sub/sub/Fblack.png"), Archive::Lookup::Found);
  EXPECT_EQ(lookUp(*a, "sub/sub/sub/missing"), Archive::Lookup::Missing);
}

TEST(ArchiveDamage, TruncatedAndFlippedArchivesNeverCrash) {
  // Run under the sanitizer build, this shows every read stays inside its buffer.
  const Bytes good = pack(sampleTree(), withKey(4));
  // Starts with an empty file and covers cuts inside the 28-byte header, the data and the tables.
  for (std::size_t length = 0; length < good.size(); length += 7) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    // The result is ignored on purpose: any message will do, as long as the call returns.
    useEverything(cut);
  }
  std::mt19937 rng(12345);
  // Taken from the good archive, because a changed header in `d` could give an offset outside the
  // file.
  const std::size_t tableStart = Damage(good).tableOffset();
  for (int round = 0; round < 2000; ++round) {
    Damage d(good);
    int flips = 1 + static_cast<int>(rng() % 4);
    // About a third of the changes land anywhere, a third in the 28 header bytes and a third
    // between the start of the tables and the end of the file.
    for (int i = 0; i < flips; ++i) {
      // Most flips go to the header and tables, where the offsets are.
      std::size_t at = rng() % 3 == 0 ? rng() % d.plain().size()
                                      : (rng() % 2 ? rng() % 28 : tableStart + rng() % (d.plain().size() - tableStart));
      // The new value may equal the old one, so a round can now and then leave the archive
      // undamaged; no result is asserted.
      d.plain()[at] = static_cast<std::uint8_t>(rng());
    }
    useEverything(d.bytes());
  }
}

}  // namespace
