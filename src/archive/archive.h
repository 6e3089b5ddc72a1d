#pragma once
// One archive file: its header, its table block (name, file and directory tables) held
// in memory, member lookup and member streams. Every offset and size read from the file
// is checked before it is used; a damaged archive fails with a reason, never reads
// outside its buffers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/key.h"
#include "archive/source.h"
#include "archive/stream.h"

namespace archive {

constexpr std::uint16_t kArchiveMagic = 0x5844;
constexpr std::uint16_t kNewestVersion = 4;
constexpr std::uint32_t kDirectoryAttribute = 0x10;
constexpr std::uint32_t kStoredMarker = 0xFFFFFFFFu;  // stored size of an uncompressed member
constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
constexpr std::size_t kDirectoryRecordSize = 16;

// A compressed member larger than this is refused instead of allocated.
constexpr std::uint64_t kMaxDecodedSize = std::uint64_t{1} << 30;

inline std::size_t headerSize(unsigned version) { return version >= 4 ? 28 : 24; }
inline std::size_t fileEntrySize(unsigned version) { return version >= 2 ? 44 : 40; }

struct ArchiveHeader {
  std::uint16_t version = 0;
  std::uint32_t tableSize = 0;
  std::uint32_t dataStart = 0;
  std::uint32_t tableOffset = 0;
  std::uint32_t fileTableOffset = 0;
  std::uint32_t directoryTableOffset = 0;
  std::uint32_t codePage = 0;  // version 4 only; 0 before
};

// One FileEntry of the file table.
struct MemberInfo {
  std::uint32_t entryOffset = 0;  // in the file table
  std::uint32_t nameOffset = 0;
  std::uint32_t attributes = 0;
  std::uint32_t address = 0;  // data address, or directory record offset for a directory
  std::uint32_t size = 0;     // decoded size
  std::uint32_t storedSize = kStoredMarker;
  bool isDirectory() const { return (attributes & kDirectoryAttribute) != 0; }
};

class Archive : public std::enable_shared_from_this<Archive> {
 public:
  enum class Lookup { Found, Missing, Damaged };

  // Reads the header and the table block. nullptr when the source is not an archive;
  // `problem` then says why if it looked like one (refused version, damaged header or
  // tables) and stays empty for a plain non-archive file.
  static std::shared_ptr<Archive> open(std::shared_ptr<ByteSource> source, const char* keyString, std::string* problem);

  const ArchiveHeader& header() const { return header_; }
  std::uint32_t codePage() const;  // the one whose lead-byte rule the names follow
  bool usedFallbackKey() const { return fallback_; }

  // Looks up a member from the root by its path components (folders, then the file).
  Lookup find(const std::vector<std::string>& components, MemberInfo& member, std::string* problem) const;

  bool isCompressed(const MemberInfo& member) const;

  // Opens a stream over a member's decoded bytes: a stored member reads straight from the
  // file, a compressed one is decoded into memory first. Throws std::bad_alloc only when
  // memory runs out for a size that passed the checks.
  bool openMember(const MemberInfo& member, MemberStream& stream, std::string* problem) const;

  // Every entry, files and directories, with its path of own-case names joined by "/":
  // a directory's entries in table order, then the contents of its sub-directories.
  // Stops early when `visit` returns false. Refuses directory loops.
  bool forEachMember(const std::function<bool(const std::string& path, const MemberInfo& member)>& visit,
                     std::string* problem) const;

  // The name of an entry in its own letter case (for listing).
  bool ownName(const MemberInfo& member, std::string& name, std::string* problem) const;

  // Reads bytes at a file offset and unscrambles them.
  bool readUnscrambled(std::uint64_t offset, void* buffer, std::size_t count) const;

 private:
  struct Region {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  struct DirectoryInfo {
    std::uint32_t entryCount = 0;
    std::uint32_t firstEntry = 0;
  };

  bool readDirectory(std::uint32_t offset, DirectoryInfo& dir, std::string* problem) const;
  bool readEntry(const DirectoryInfo& dir, std::uint32_t index, MemberInfo& member, std::string* problem) const;
  // Finds `name` among a directory's entries of the wanted kind. Returns Missing or Damaged
  // when not found.
  Lookup findIn(const DirectoryInfo& dir, const std::string& name, bool wantDirectory, MemberInfo& member,
                std::string* problem) const;

  std::uint32_t read32(std::uint64_t at) const;
  std::uint16_t read16(std::uint64_t at) const;

  std::shared_ptr<ByteSource> source_;
  ArchiveKey key_{};
  bool fallback_ = false;
  ArchiveHeader header_;
  std::vector<std::uint8_t> table_;  // the unscrambled table block
  Region names_, files_, directories_;
};

}  // namespace archive
