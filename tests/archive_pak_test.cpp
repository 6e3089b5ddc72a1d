// kubelo-pak: folders on disk packed, listed, verified and extracted back to the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/pack.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The assertion leaves only this function when the write fails; the calling test carries on with
// the failure recorded. Callers also count on missing parent folders being created.
void put(const fs::path& path, const Bytes& bytes) {
  std::string error;
  ASSERT_TRUE(archive::writeWholeFile(path.string(), bytes, error)) << error;
}

// EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. After a
// failed read the caller still gets whatever `out` holds.
Bytes get(const fs::path& path) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(archive::readWholeFile(path.string(), out, error)) << error;
  return out;
}

// Every file and folder under `root`, as relative path -> contents ("/" for folders).
std::map<std::string, Bytes> snapshot(const fs::path& root) {
  std::map<std::string, Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    // The one-byte mark keeps an empty folder visible in a comparison, so a folder lost in packing
    // fails the test. A file holding just "/" would look the same, so test trees must not contain
    // one.
    out[rel] = e.is_directory() ? Bytes{'/'} : get(e.path());
  }
  return out;
}

class PakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    std::string name = "kubelo-pak-";
    name += std::to_string(::getpid());
    root_ = fs::temp_directory_path() / name;
    fs::remove_all(root_);
    fs::path in = root_ / "in";
    fs::create_directories(in / "sub" / "deeper");
    fs::create_directories(in / "empty folder");
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(5);
    // 3 << 20 is 3145728, the size the list and cat tests look for; change them together.
    Bytes large(3 << 20);
    // Each 4096-byte block is 2048 random bytes followed by 2048 counting ones, so parts that
    // compress badly and parts that compress well alternate.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 4096 < 2048 ? rng() : i);
    put(in / "large.bin", large);
    put(in / "empty.bin", {});
    // The tests below rely on this size and on these bytes being compressed: 5000 is searched for
    // in the listing and in the member header.
    put(in / "Fblack.png", Bytes(5000, 0x20));
    put(in / "日本語の名前.wav", Bytes{'R', 'I', 'F', 'F'});                // UTF-8 bytes
    // The second bytes 0x61 and 0x7A are also ASCII "a" and "z", so folding case byte by byte
    // would spoil this name.
    put(in / "sub" / std::string("\x83\x61\x83\x7A.png"), Bytes{1, 2, 3});  // Shift_JIS bytes
    put(in / "sub" / "deeper" / "x.txt", Bytes{'d', 'e', 'e', 'p'});
  }
  void TearDown() override { fs::remove_all(root_); }

  // Packs the `in` folder as it is on disk at the time of the call, so a test can change files
  // between two calls. The reason for a failed open is dropped; a caller that uses the archive has
  // to check the pointer first.
  std::shared_ptr<archive::Archive> packAndOpen(unsigned version, bool store, Bytes* bytesOut = nullptr) {
    archive::PackEntry tree;
    std::string error;
    EXPECT_TRUE(archive::readTree((root_ / "in").string(), tree, error)) << error;
    archive::PackOptions options;
    options.keyString = "Vilmartop";
    options.version = version;
    options.store = store;
    Bytes bytes;
    EXPECT_TRUE(archive::writeArchive(tree, options, bytes, error)) << error;
    if (bytesOut) *bytesOut = bytes;
    std::string problem;
    return archive::Archive::open(archive::makeMemorySource(bytes), "Vilmartop", &problem);
  }

  fs::path root_;
};

TEST_F(PakTest, EveryVersionExtractsToTheSameTree) {
  const auto original = snapshot(root_ / "in");
  for (unsigned version = 0; version <= 4; ++version) {
    for (bool store : {false, true}) {
      SCOPED_TRACE("version " + std::to_string(version) + (store ? " stored" : " compressed"));
      auto a = packAndOpen(version, store);
      ASSERT_TRUE(a);
      fs::path out = root_ / "out";
      // Without this, files left by the previous round could stand in for ones this version failed
      // to extract.
      fs::remove_all(out);
      std::string error;
      ASSERT_TRUE(archive::extractArchive(*a, out.string(), error)) << error;
      EXPECT_EQ(snapshot(out), original);
    }
  }
}

TEST_F(PakTest, PackingTwiceGivesTheSameBytes) {
  Bytes first, second;
  packAndOpen(4, false, &first);
  // Moves one file's time back five hours between the two packings. The bytes can only match if
  // file times stay out of the archive.
  fs::last_write_time(root_ / "in" / "empty.bin", fs::file_time_type::clock::now() - std::chrono::hours(5));
  packAndOpen(4, false, &second);
  EXPECT_EQ(first, second);
}

// The command line, when the tool has been built beside the tests.
class PakCommand : public PakTest {
 protected:
  void SetUp() override {
    tool_ = fs::path(KUBELO_BINARY_DIR) / "kubelo-pak";
    // Skipping before PakTest::SetUp means no folder tree is built for a test that won't run.
    if (!fs::exists(tool_)) GTEST_SKIP() << "kubelo-pak is not built";
    PakTest::SetUp();
  }
  // Runs the tool; returns its exit status and what it printed on each stream.
  int run(const std::string& arguments, std::string* out = nullptr, std::string* err = nullptr) {
    // The line goes through the shell, so paths in `arguments` must already be quoted, which at()
    // does. Both output files lie beside `in` and not inside it, so they never show up in a
    // snapshot or an archive; the next run overwrites them.
    std::string command =
        tool_.string() + " " + arguments + " >" + (root_ / "stdout").string() + " 2>" + (root_ / "stderr").string();
    int status = std::system(command.c_str());
    auto text = [](const fs::path& p) {
      std::ifstream in(p);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (out) *out = text(root_ / "stdout");
    if (err) *err = text(root_ / "stderr");
    // std::system returns a wait status, not the exit code. Anything but a normal exit becomes -1,
    // which matches none of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Single quotes let spaces and backslashes reach the tool unchanged; the name itself must not
  // contain a single quote.
  std::string at(const char* name) { return "'" + (root_ / name).string() + "'"; }
  fs::path tool_;
};

TEST_F(PakCommand, PackListVerifyExtract) {
  // The `dat` folder does not exist yet, so pack has to create it. The key is given as "--key K"
  // here and as "--key=K" to verify, which covers both spellings.
  ASSERT_EQ(run("pack " + at("in") + " " + at("dat/a.pak") + " --key Vilmartop --version 3"), 0);
  std::string out;
  ASSERT_EQ(run("list " + at("dat/a.pak"), &out), 0);
  EXPECT_NE(out.find("Fblack.png\t5000\t"), std::string::npos) << out;
  EXPECT_NE(out.find("large.bin\t3145728\t"), std::string::npos) << out;
  // Both columns are 4: a file this short takes no compression header. For the two larger files
  // the last column is left open, since it depends on the encoder.
  EXPECT_NE(out.find("sub/deeper/x.txt\t4\t4\n"), std::string::npos) << out;
  EXPECT_EQ(run("verify " + at("dat/a.pak") + " --key=Vilmartop"), 0);
  ASSERT_EQ(run("extract " + at("dat/a.pak") + " " + at("out")), 0);
  EXPECT_EQ(snapshot(root_ / "out"), snapshot(root_ / "in"));
}

TEST_F(PakCommand, ErrorsNameTheFileAndExitWithTwo) {
  std::string err;
  EXPECT_EQ(run("pack " + at("missing") + " " + at("x.pak"), nullptr, &err), 2);
  EXPECT_NE(err.find("missing"), std::string::npos) << err;
  EXPECT_EQ(run("pack " + at("in") + " " + at("x.pak") + " --version 5", nullptr, &err), 2);
  // Version 3 has no place for a code page, so asking for one is an error and not silently
  // ignored.
  EXPECT_EQ(run("pack " + at("in") + " " + at("x.pak") + " --version 3 --codepage 936", nullptr, &err), 2);
  EXPECT_EQ(run("frobnicate", nullptr, &err), 2);
  // The two names differ only in case and would share one search name, so pack must refuse the
  // folder and say which file is at fault.
  put(root_ / "in" / "sub" / "X.TXT", {});
  put(root_ / "in" / "sub" / "x.txt", {});
  EXPECT_EQ(run("pack " + at("in") + " " + at("x.pak"), nullptr, &err), 2);
  EXPECT_NE(err.find("x.txt"), std::string::npos) << err;
  // With one of the pair gone the folder packs again, giving the wrong-key check below a good
  // archive.
  fs::remove(root_ / "in" / "sub" / "X.TXT");
  ASSERT_EQ(run("pack " + at("in") + " " + at("x.pak")), 0);
  EXPECT_EQ(run("list " + at("x.pak") + " --key other", nullptr, &err), 2);
  EXPECT_NE(err.find("x.pak"), std::string::npos) << err;
}

TEST_F(PakCommand, VerifyNamesTheMemberThatDoesNotDecode) {
  ASSERT_EQ(run("pack " + at("in") + " " + at("x.pak")), 0);
  // Fblack.png (5000 spaces) is compressed and its data comes first after the header:
  // break its token stream by claiming a larger decoded size in the member header.
  Bytes bytes = get(root_ / "x.pak");
  archive::ArchiveKey key = archive::makeArchiveKey("Vilmartop");
  // Scrambling is an XOR by file offset, so the same call undoes it here and restores it after the
  // edit. Pack ran without --key, so this also relies on the tool's default key being this one.
  archive::scramble(bytes.data(), bytes.size(), 0, key);
  // 5000 is 0x1388, stored as 0x88 then 0x13. The check stops the test if the member no longer
  // starts at offset 28, before the edit hits some other field.
  ASSERT_EQ(bytes[28] | bytes[29] << 8, 5000);                   // the member's decoded size
  bytes[28 + 4] = static_cast<std::uint8_t>(bytes[28 + 4] - 2);  // the stream ends two bytes early
  archive::scramble(bytes.data(), bytes.size(), 0, key);
  put(root_ / "x.pak", bytes);
  std::string err;
  // Status 1 means the archive opened but a member is bad; 2 is kept for commands that could not
  // be carried out.
  EXPECT_EQ(run("verify " + at("x.pak"), nullptr, &err), 1);
  EXPECT_NE(err.find("Fblack.png"), std::string::npos) << err;
}

// A Shift_JIS name whose second byte is "\\" (ソ is 0x83 0x5C) is a letter under code page 932,
// not a folder separator: it packs, lists, extracts and reads back.
TEST_F(PakCommand, DoubleByteNamesEndingInABackslashByteRoundTrip) {
  const std::string soft = "\x83\x5c\x83\x74\x83\x67.txt";  // ソフト.txt
  const std::string folder = "sub\x83\x5c";
  // Drops the fixture's tree so that only the names under test are packed.
  fs::remove_all(root_ / "in");
  put(root_ / "in" / soft, {'h', 'i'});
  put(root_ / "in" / folder / "\x83\x5c.bin", {1, 2, 3});
  ASSERT_EQ(run("pack " + at("in") + " " + at("j.pak") + " --codepage 932"), 0);
  std::string out;
  ASSERT_EQ(run("list " + at("j.pak"), &out), 0);
  EXPECT_NE(out.find(soft + "\t2\t"), std::string::npos);
  EXPECT_NE(out.find(folder + "/\x83\x5c.bin\t3\t"), std::string::npos);
  ASSERT_EQ(run("extract " + at("j.pak") + " " + at("out")), 0);
  EXPECT_EQ(snapshot(root_ / "out"), snapshot(root_ / "in"));
  // Inside the shell's single quotes the 0x5C byte is passed on as it is.
  ASSERT_EQ(run("cat " + at("j.pak") + " '" + soft + "'", &out), 0);
  EXPECT_EQ(out, "hi");
  // Folders by either separator, names in any letter case.
  ASSERT_EQ(run("cat " + at("j.pak") + " 'SUB\x83\x5c\\\x83\x5c.BIN'", &out), 0);
  EXPECT_EQ(out, std::string("\x01\x02\x03"));

  // A single-byte "\\" is still a separator and refused in a name.
  put(root_ / "in" / "a\\b", {});
  std::string err;
  EXPECT_EQ(run("pack " + at("in") + " " + at("k.pak") + " --codepage 932", nullptr, &err), 2);
  EXPECT_NE(err.find("a member name must be non-empty"), std::string::npos) << err;
}

TEST_F(PakCommand, CatWritesOneMemberAndNamesTheFileOnErrors) {
  ASSERT_EQ(run("pack " + at("in") + " " + at("x.pak")), 0);
  std::string out, err;
  ASSERT_EQ(run("cat " + at("x.pak") + " sub/deeper/x.txt", &out), 0);
  const Bytes expected = get(root_ / "in" / "sub" / "deeper" / "x.txt");
  EXPECT_EQ(out, std::string(expected.begin(), expected.end()));
  ASSERT_EQ(run("cat " + at("x.pak") + " large.bin", &out), 0);
  EXPECT_EQ(out.size(), 3145728u);
  // A failed cat must leave standard output empty, so a redirected result is never mistaken for
  // the member.
  EXPECT_EQ(run("cat " + at("x.pak") + " sub/missing.txt", &out, &err), 2);
  EXPECT_TRUE(out.empty());
  EXPECT_NE(err.find("x.pak"), std::string::npos) << err;
  EXPECT_EQ(run("cat " + at("nothing.pak") + " a", nullptr, &err), 2);
  EXPECT_NE(err.find("nothing.pak"), std::string::npos) << err;
  EXPECT_EQ(run("cat " + at("x.pak"), nullptr, &err), 2);
}

}  // namespace
