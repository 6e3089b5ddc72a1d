// The file-access seam: path resolution into archives, plain-file fallback, member
// streams, the open-file and archive tables, and the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/pack.h"
#include "archive/vfs.h"

namespace fs = std::filesystem;
using archive::PackEntry;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Holds the lines the sink received, in order. SetUp empties it, so a test that checks
// g_log.empty() sees none of an earlier test's lines.
std::vector<std::string> g_log;
// The stored string is a copy, so the line need not stay valid after the call returns.
void captureLog(const char* line) { g_log.emplace_back(line); }

// Byte i is i * step / 8 cut to eight bits, so a test can rebuild the expected contents instead of
// keeping them. Step 1 gives runs of eight equal bytes; step 97 gives 0, 12, 24, 36 and so on.
Bytes pattern(std::size_t size, unsigned step) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * step) >> 3);
  return b;
}

// The second field marks a folder and the fourth holds a folder's children, so a file has false
// and an empty list there.
PackEntry file(std::string name, Bytes data) { return PackEntry{std::move(name), false, std::move(data), {}}; }

// ASSERT_TRUE needs a function that returns void. A failed step ends this helper but not the test
// that called it. A null key leaves keyString at its default.
void writeArchiveFile(const fs::path& path, const PackEntry& tree, const char* key = "Vilmartop",
                      unsigned version = 4) {
  archive::PackOptions options;
  if (key) options.keyString = key;
  options.version = version;
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(archive::writeArchive(tree, options, bytes, error)) << error;
  ASSERT_TRUE(archive::writeWholeFile(path.string(), bytes, error)) << error;
}

void writePlain(const fs::path& path, const std::string& text) {
  std::string error;
  ASSERT_TRUE(archive::writeWholeFile(path.string(), Bytes(text.begin(), text.end()), error)) << error;
}

// Uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a value; after a
// failed read the caller still gets whatever out holds.
Bytes readAll(const char* path) {
  Bytes out;
  EXPECT_TRUE(fileReadAll(path, out)) << path;
  return out;
}

// Matches part of a line, so a test can pin the message and the file name separately.
bool logHas(const std::string& text) {
  for (const auto& line : g_log) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A game folder in a temporary directory, made the current directory as the game's is.
class ArchiveSeam : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test programs that run side by side apart, and
  // remove_all clears what an earlier run with the same id may have left.
  void SetUp() override {
    std::string name = "kubelo-vfs-";
    name += std::to_string(::getpid());
    root_ = fs::temp_directory_path() / name;
    fs::remove_all(root_);
    fs::create_directories(root_ / "dat");
    previous_ = fs::current_path();
    fs::current_path(root_);
    PackEntry images{"",
                     true,
                     {},
                     {file("Fblack.png", pattern(40000, 1)), file("noise.bin", pattern(3000, 97)),
                      PackEntry{"chara", true, {}, {file("c0.png", pattern(100, 5))}}}};
    writeArchiveFile(root_ / "dat" / "kubelo_a.pak", images);
    // Written as version 1 while kubelo_a has the default 4, so tests that read from both cover
    // two versions.
    writeArchiveFile(root_ / "dat" / "kubelo_b.pak", PackEntry{"", true, {}, {file("se10.wav", pattern(5000, 3))}},
                     "Vilmartop", 1);
    writePlain(root_ / "dat" / "readme.txt", "plain file");
    archiveShutdown();
    g_log.clear();
    setArchiveLogSink(captureLog);
    SetUseArchiveFlag(1);
    SetArchiveExtension("pak");
    SetArchiveKeyString("Vilmartop");
  }
  // The current folder has to go back to previous_: left in the deleted root_, the process would
  // make the next SetUp fail when it asks for its current path.
  void TearDown() override {
    archiveShutdown();
    setArchiveLogSink(nullptr);
    SetUseArchiveFlag(0);
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  fs::path root_, previous_;
};

TEST_F(ArchiveSeam, AnySpellingOfAMemberPathReadsTheSameMember) {
  const Bytes expected = pattern(40000, 1);
  // The archive appears in a path as a folder without its ".pak". The spellings vary letter case,
  // slash direction and "." or ".." steps.
  for (const char* path : {"dat/kubelo_a\\Fblack.png", "DAT/KUBELO_A/FBLACK.PNG", "dat\\kubelo_a\\fblack.png",
                           "./dat/../dat/kubelo_a/./Fblack.png"}) {
    EXPECT_EQ(readAll(path), expected) << path;
  }
  std::string absolute = (root_ / "dat" / "kubelo_a" / "Fblack.png").string();
  EXPECT_EQ(readAll(absolute.c_str()), expected);
  EXPECT_EQ(readAll("dat/kubelo_a\\chara\\C0.PNG"), pattern(100, 5));
  EXPECT_EQ(readAll("dat/kubelo_b\\SE10.wav"), pattern(5000, 3));    // another archive
  EXPECT_EQ(readAll("dat/kubelo_a\\noise.bin"), pattern(3000, 97));  // and back to the first
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ArchiveSeam, MissingMemberFailsWithoutTryingThePlainFile) {
  // A real folder with the archive's name holds the wanted file, so a fallback to the disk would
  // succeed here; -1 shows that the archive's answer is final.
  fs::create_directories(root_ / "dat" / "kubelo_a");
  writePlain(root_ / "dat" / "kubelo_a" / "extra.png", "on disk only");
  EXPECT_EQ(fileOpen("dat/kubelo_a\\extra.png"), -1);
  EXPECT_TRUE(logHas("アーカイブファイルの中に指定のファイルは見つかりませんでした"));
  EXPECT_TRUE(logHas("extra.png"));
}

TEST_F(ArchiveSeam, PathsNoArchiveCoversOpenAsPlainFiles) {
  EXPECT_EQ(readAll("dat\\readme.txt"), Bytes({'p', 'l', 'a', 'i', 'n', ' ', 'f', 'i', 'l', 'e'}));
  EXPECT_EQ(readAll("DAT/README.TXT").size(), 10u);  // found whatever the letter case
  EXPECT_EQ(fileOpen("dat/none.txt"), -1);
  EXPECT_EQ(fileOpen("dat"), -1);  // a folder is not a file
  // A plain path that fails logs nothing, unlike a member missing from an archive.
  EXPECT_TRUE(g_log.empty());
  // With lookup off, the archive is just a file and its folder does not exist.
  SetUseArchiveFlag(0);
  EXPECT_EQ(fileOpen("dat/kubelo_a\\Fblack.png"), -1);
  EXPECT_EQ(readAll("dat/kubelo_a.pak").empty(), false);
}

TEST_F(ArchiveSeam, AnArchiveWithAnotherKeyIsJustAFile) {
  // The archives were written with "Vilmartop" in SetUp, so neither of them matches the key now
  // set.
  SetArchiveKeyString("different");
  EXPECT_EQ(fileOpen("dat/kubelo_a\\Fblack.png"), -1);
  EXPECT_TRUE(g_log.empty());  // not an archive, so the path was a plain one
}

TEST_F(ArchiveSeam, StreamsReadSeekAndEndLikePlainFiles) {
  // The length is given because the data begins with zero bytes, which would end a C string at
  // once. The temporary pattern lives until the string has copied it.
  writePlain(root_ / "plain.bin", std::string(reinterpret_cast<const char*>(pattern(40000, 1).data()), 40000));
  writeArchiveFile(root_ / "dat" / "stored.pak", PackEntry{"", true, {}, {file("Fblack.png", pattern(40000, 1))}},
                   "Vilmartop", 0);
  const Bytes all = pattern(40000, 1);
  // The same 40000 bytes come from a version 4 archive, a version 0 archive and a plain file, and
  // every check below must hold for all three.
  for (const char* path : {"dat/kubelo_a\\Fblack.png", "dat/stored\\Fblack.png", "plain.bin"}) {
    SCOPED_TRACE(path);
    int h = fileOpen(path);
    ASSERT_GE(h, 0);
    EXPECT_EQ(fileSize(h), 40000);
    std::uint8_t buf[16];
    EXPECT_EQ(fileRead(buf, 16, h), 16u);
    EXPECT_EQ(Bytes(buf, buf + 16), Bytes(all.begin(), all.begin() + 16));
    EXPECT_EQ(fileTell(h), 16);
    // The moves run in order, because SEEK_CUR starts from where the one before ended: 1000 - 10 =
    // 990. Targets outside the file are held at its ends and still count as success: 40000 - 50000
    // gives 0.
    struct Move {
      std::int64_t offset;
      int origin;
      std::int64_t where;
    } moves[] = {{1000, SEEK_SET, 1000},   {-10, SEEK_CUR, 990},  {-4, SEEK_END, 39996}, {-5, SEEK_SET, 0},
                 {50000, SEEK_SET, 40000}, {10, SEEK_END, 40000}, {-50000, SEEK_CUR, 0}};
    for (const auto& m : moves) {
      EXPECT_EQ(fileSeek(h, m.offset, m.origin), 0);
      EXPECT_EQ(fileTell(h), m.where) << m.offset << " " << m.origin;
    }
    EXPECT_EQ(fileSeek(h, 0, 42), -1);
    // A read that reaches the size sets the end state; a seek clears it.
    fileSeek(h, -6, SEEK_END);
    // From 39994 this read ends at 39998, short of the size. The next one asks for 16 bytes, gets
    // the last 2 and sets the end state.
    EXPECT_EQ(fileRead(buf, 4, h), 4u);
    EXPECT_EQ(fileEof(h), 0);
    EXPECT_EQ(fileRead(buf, 16, h), 2u);
    EXPECT_EQ(Bytes(buf, buf + 2), Bytes(all.end() - 2, all.end()));
    EXPECT_EQ(fileEof(h), 1);
    EXPECT_EQ(fileRead(buf, 16, h), 0u);
    fileSeek(h, 0, SEEK_SET);
    EXPECT_EQ(fileEof(h), 0);
    EXPECT_EQ(fileClose(h), 0);
    // A closed handle is refused: closing it again gives -1 and reading from it gives 0 bytes.
    EXPECT_EQ(fileClose(h), -1);
    EXPECT_EQ(fileRead(buf, 1, h), 0u);
  }
}

TEST_F(ArchiveSeam, DamagedMemberFailsTheOpenWithALogLine) {
  // Cut the archive short: its table survives at the end only if we rewrite it, so build
  // one whose member data is claimed beyond the end of the file.
  std::string error;
  Bytes bytes;
  PackEntry tree{"", true, {}, {file("a.bin", pattern(64, 1))}};
  archive::PackOptions options;
  options.keyString = "Vilmartop";
  options.store = true;
  ASSERT_TRUE(archive::writeArchive(tree, options, bytes, error));
  archive::ArchiveKey key = archive::makeArchiveKey("Vilmartop");
  // The same call with the same key and offset undoes the scrambling and, further down, puts it
  // back, so the edit is made on plain bytes.
  archive::scramble(bytes.data(), bytes.size(), 0, key);
  // Adds two little-endian header values, at offsets 12 and 16. Their upper bytes are left out,
  // which is enough for an archive this small.
  std::uint32_t fileTable = bytes[12] | bytes[13] << 8 | bytes[14] << 16;
  fileTable += bytes[16] | bytes[17] << 8;
  bytes[fileTable + 44 + 36 + 2] = 0x7F;  // a.bin, the entry after the root's: size 8 MiB
  archive::scramble(bytes.data(), bytes.size(), 0, key);
  ASSERT_TRUE(archive::writeWholeFile((root_ / "dat" / "bad.pak").string(), bytes, error));
  EXPECT_EQ(fileOpen("dat/bad/a.bin"), -1);
  EXPECT_TRUE(logHas("bad.pak: damaged archive, cannot open dat/bad/a.bin"));
}

TEST_F(ArchiveSeam, AtMost512FilesAreOpenAtOnce) {
  std::vector<int> handles;
  for (int i = 0; i < 512; ++i) {
    // Odd turns open a member and even turns a plain file, so both kinds count towards the one
    // limit.
    int h = fileOpen(i % 2 ? "dat/kubelo_a\\noise.bin" : "dat/readme.txt");
    // Never 0: the sound loader passes handles to the Ogg decoder as a pointer.
    ASSERT_GE(h, 1) << i;
    handles.push_back(h);
  }
  EXPECT_EQ(fileOpen("dat/readme.txt"), -1);
  EXPECT_TRUE(logHas("同時に開けるファイルの数が限界を超えました"));
  fileClose(handles[100]);
  int again = fileOpen("dat/kubelo_a\\noise.bin");
  // Handle 100 was a plain file and its place is the only free one, so the member gets the same
  // number. The closing loop then closes it through handles[100].
  EXPECT_EQ(again, handles[100]);
  for (int h : handles) fileClose(h);
}

TEST_F(ArchiveSeam, IdleArchivesMakeRoomWhenTheTableIsFull) {
  // 600 archives, each opened for one member and closed again: the table of 512 must
  // drop archives without open members, and a dropped archive opens again when needed.
  PackEntry tree{"", true, {}, {file("x.bin", pattern(10, 1))}};
  fs::create_directories(root_ / "many");
  for (int i = 0; i < 600; ++i) {
    std::string name = "a";
    name += std::to_string(i);
    name += ".pak";
    writeArchiveFile(root_ / "many" / name, tree);
  }
  int held = fileOpen("many/a0/x.bin");  // stays open throughout
  ASSERT_GE(held, 0);
  // The 599 archives of a round exceed the table, so the second round has to reopen ones that were
  // dropped.
  for (int round = 0; round < 2; ++round) {
    for (int i = 1; i < 600; ++i) {
      std::string path = "many/a";
      path += std::to_string(i);
      path += "/x.bin";
      EXPECT_EQ(readAll(path.c_str()), pattern(10, 1)) << path;
    }
  }
  std::uint8_t buf[10];
  // Archive a0 had an open member all along, so it must have kept its place while the others came
  // and went.
  EXPECT_EQ(fileRead(buf, 10, held), 10u);
  fileClose(held);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ArchiveSeam, ThreadsReadMembersAtTheSameTime) {
  std::atomic<int> bad{0};
  auto work = [&](const char* path, const Bytes& expected) {
    for (int i = 0; i < 200; ++i) {
      int h = fileOpen(path);
      if (h < 0) {
        ++bad;
        continue;
      }
      Bytes got(expected.size());
      // Reads of 777 bytes do not divide the size: 5000 takes six of them and one of 338. Then the
      // request is for 0 bytes and the loop ends. A read that fails early leaves zeros in got,
      // which the comparison counts as bad.
      std::size_t done = 0;
      while (std::size_t n = fileRead(got.data() + done, std::min<std::size_t>(777, got.size() - done), h)) done += n;
      if (got != expected) ++bad;
      fileClose(h);
    }
  };
  // std::thread keeps its own copy of the temporary pattern, so the reference in work stays valid.
  // The join comes before bad is read.
  std::thread music(work, "dat/kubelo_b\\se10.wav", pattern(5000, 3));
  work("dat/kubelo_a\\Fblack.png", pattern(40000, 1));
  music.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
