/*
 * Reads members out of a scrambled archive file. Archive::open finds the working key, checks the
 * header and loads the whole table block into memory, so later lookups touch the source only for
 * member data. find walks a path through the tables and forEachMember walks the whole tree; both
 * give a MemberInfo that openMember turns into a stream. The checks build on each other:
 * readDirectory vouches for the range of a directory's entries, readEntry for the search name, and
 * the code that follows reads the table without checking again.
 */
#include "archive/archive.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "archive/lz.h"
#include "archive/names.h"

namespace archive {
namespace {

// Numbers are stored low byte first: 0x34 0x12 gives 0x1234. Building them from bytes works at odd
// addresses and on hosts of either byte order.
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The problem text is optional; a null pointer means the caller does not want it.
void say(std::string* problem, std::string text) {
  if (problem) *problem = std::move(text);
}

// Reads the first 8 header bytes with a key; true when the magic comes out right.
bool magicMatches(const ByteSource& source, const ArchiveKey& key, std::uint8_t (&head)[8]) {
  // On success head keeps the unscrambled bytes, from which open takes the version and table size.
  // Scrambling works in place, so a second key needs a fresh read.
  if (!source.readAt(0, head, sizeof head)) return false;
  scramble(head, sizeof head, 0, key);
  return get16(head) == kArchiveMagic;
}

}  // namespace

// Returns null on failure. An empty problem text then means there was no source or neither key
// gave the magic; a text means the archive was recognised but could not be used.
std::shared_ptr<Archive> Archive::open(std::shared_ptr<ByteSource> source, const char* keyString,
                                       std::string* problem) {
  say(problem, "");
  if (!source) return nullptr;
  auto a = std::shared_ptr<Archive>(new Archive());
  a->source_ = std::move(source);
  const ByteSource& src = *a->source_;
  const std::uint64_t fileSize = src.size();

  std::uint8_t head[8];
  a->key_ = makeArchiveKey(keyString);
  if (!magicMatches(src, a->key_, head)) {
    a->key_ = fallbackArchiveKey();
    a->fallback_ = true;
    if (!magicMatches(src, a->key_, head)) return nullptr;
  }
  ArchiveHeader& h = a->header_;
  h.version = get16(head + 2);
  // This comes before the version is used to choose a header size or record layout.
  if (h.version > kNewestVersion) {
    say(problem, "archive version " + std::to_string(h.version) + " is newer than this reader knows (0-4)");
    return nullptr;
  }
  h.tableSize = get32(head + 4);
  std::uint8_t rest[20];
  std::size_t restSize = headerSize(h.version) - 8;
  if (!a->readUnscrambled(8, rest, restSize)) {
    say(problem, "the file ends inside the archive header");
    return nullptr;
  }
  h.dataStart = get32(rest);
  h.tableOffset = get32(rest + 4);
  h.fileTableOffset = get32(rest + 8);
  h.directoryTableOffset = get32(rest + 12);
  h.codePage = h.version >= 4 ? get32(rest + 16) : 0;

  // The sum is made in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass. It also
  // bounds the allocation below by the file's size.
  if (std::uint64_t{h.tableOffset} + h.tableSize > fileSize) {
    say(problem, "the table block lies outside the file");
    return nullptr;
  }
  if (h.dataStart > fileSize) {
    say(problem, "the data start lies outside the file");
    return nullptr;
  }
  // Both offsets count from the start of the table block. Equal ones are refused because neither
  // table would then end where the other begins.
  if (h.fileTableOffset > h.tableSize || h.directoryTableOffset > h.tableSize ||
      h.fileTableOffset == h.directoryTableOffset) {
    say(problem, "the file and directory tables lie outside the table block or overlap");
    return nullptr;
  }
  try {
    a->table_.resize(h.tableSize);
  } catch (const std::bad_alloc&) {
    say(problem, "no memory for the table block");
    return nullptr;
  }
  if (!a->readUnscrambled(h.tableOffset, a->table_.data(), a->table_.size())) {
    say(problem, "cannot read the table block");
    return nullptr;
  }
  // The name table starts the block; each table ends where the next one in the block
  // starts, or at the end of the block, so records of one table never reach into another.
  const std::uint64_t size = h.tableSize, ft = h.fileTableOffset, dt = h.directoryTableOffset;
  // With size 1000, files at 400 and directories at 700, the names span 0-400, the files 400-700
  // and the directories 700-1000. The two tables may also come in the other order.
  auto endAfter = [&](std::uint64_t start) {
    std::uint64_t end = size;
    if (ft > start && ft < end) end = ft;
    if (dt > start && dt < end) end = dt;
    return end;
  };
  a->names_ = {0, endAfter(0)};
  a->files_ = {ft, endAfter(ft)};
  a->directories_ = {dt, endAfter(dt)};
  DirectoryInfo root;
  // The root's contents are dropped here; reading it makes open refuse an archive whose root
  // record is damaged.
  if (!a->readDirectory(0, root, problem)) return nullptr;
  return a;
}

std::uint32_t Archive::codePage() const { return header_.version >= 4 ? header_.codePage : kDefaultCodePage; }

// The file offset goes into scramble too, so a range can be read on its own without unscrambling
// what comes before it.
bool Archive::readUnscrambled(std::uint64_t offset, void* buffer, std::size_t count) const {
  if (!source_->readAt(offset, buffer, count)) return false;
  scramble(static_cast<std::uint8_t*>(buffer), count, offset, key_);
  return true;
}

// Neither reader checks its position; callers must have tested it against the table's range.
std::uint32_t Archive::read32(std::uint64_t at) const { return get32(table_.data() + at); }
std::uint16_t Archive::read16(std::uint64_t at) const { return get16(table_.data() + at); }

bool Archive::readDirectory(std::uint32_t offset, DirectoryInfo& dir, std::string* problem) const {
  std::uint64_t at = directories_.begin + offset;
  if (at + kDirectoryRecordSize > directories_.end) {
    say(problem, "a directory record lies outside the directory table");
    return false;
  }
  dir.entryCount = read32(at + 8);
  dir.firstEntry = read32(at + 12);
  // firstEntry is a byte offset into the file table, not an index. Testing first against the end
  // beforehand keeps the subtraction below from wrapping.
  std::uint64_t first = files_.begin + dir.firstEntry;
  std::uint64_t bytes = std::uint64_t{dir.entryCount} * fileEntrySize(header_.version);
  if (first > files_.end || bytes > files_.end - first) {
    say(problem, "a directory's entries lie outside the file table");
    return false;
  }
  return true;
}

bool Archive::readEntry(const DirectoryInfo& dir, std::uint32_t index, MemberInfo& m, std::string* problem) const {
  // readDirectory has checked that all of the directory's entries lie in the file table.
  std::uint64_t rel = dir.firstEntry + std::uint64_t{index} * fileEntrySize(header_.version);
  std::uint64_t at = files_.begin + rel;
  // The offset lies inside the table block, whose size is a 32-bit number, so the cast loses
  // nothing.
  m.entryOffset = static_cast<std::uint32_t>(rel);
  m.nameOffset = read32(at);
  m.attributes = read32(at + 4);
  m.address = read32(at + 32);
  m.size = read32(at + 36);
  // Entries before version 2 have no such field; the marker makes them count as uncompressed.
  m.storedSize = header_.version >= 2 ? read32(at + 40) : kStoredMarker;
  std::uint64_t name = names_.begin + m.nameOffset;
  // A name record is a 16-bit unit count, a 16-bit checksum and 4 bytes per unit of search name.
  // With 3 units that is 4 + 12 bytes. The first test makes sure the count itself can be read.
  if (name + 4 > names_.end || name + 4 + 4 * std::uint64_t{read16(name)} > names_.end) {
    say(problem, "a name record lies outside the name table");
    return false;
  }
  return true;
}

Archive::Lookup Archive::findIn(const DirectoryInfo& dir, const std::string& name, bool wantDirectory,
                                MemberInfo& member, std::string* problem) const {
  SearchName wanted = makeSearchName(name, codePage());
  if (wanted.units == 0) return Lookup::Missing;
  for (std::uint32_t i = 0; i < dir.entryCount; ++i) {
    MemberInfo m;
    if (!readEntry(dir, i, m, problem)) return Lookup::Damaged;
    // A file and a directory of the same name are kept apart here.
    if (m.isDirectory() != wantDirectory) continue;
    std::uint64_t at = names_.begin + m.nameOffset;
    // Length and checksum rule out most entries before the bytes are compared. The first match in
    // table order wins, and member is left alone unless there is one.
    if (read16(at) != wanted.units || read16(at + 2) != wanted.checksum) continue;
    if (std::memcmp(table_.data() + at + 4, wanted.padded.data(), wanted.padded.size()) != 0) continue;
    member = m;
    return Lookup::Found;
  }
  return Lookup::Missing;
}

Archive::Lookup Archive::find(const std::vector<std::string>& components, MemberInfo& member,
                              std::string* problem) const {
  say(problem, "");
  if (components.empty()) return Lookup::Missing;
  DirectoryInfo dir;
  if (!readDirectory(0, dir, problem)) return Lookup::Damaged;
  // The walk takes one step per path component, so a damaged table cannot make it loop.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    MemberInfo sub;
    Lookup found = findIn(dir, components[i], true, sub, problem);
    if (found != Lookup::Found) return found;
    // For a directory, address is the offset of its record in the directory table, not a place in
    // the data.
    if (!readDirectory(sub.address, dir, problem)) return Lookup::Damaged;
  }
  return findIn(dir, components.back(), false, member, problem);
}

bool Archive::isCompressed(const MemberInfo& member) const {
  return header_.version >= 2 && member.storedSize != kStoredMarker;
}

// A stored member is only range-checked and then read through the stream; a compressed one is
// decoded into memory as a whole. The stream is assigned only on success.
bool Archive::openMember(const MemberInfo& m, MemberStream& stream, std::string* problem) const {
  const std::uint64_t fileSize = source_->size();
  const std::uint64_t start = std::uint64_t{header_.dataStart} + m.address;
  if (!isCompressed(m)) {
    if (start > fileSize || m.size > fileSize - start) {
      say(problem, "the member's data lies outside the archive file");
      return false;
    }
    stream = MemberStream::stored(source_, start, m.size, key_);
    return true;
  }
  if (m.storedSize < kLzHeaderSize || start > fileSize || m.storedSize > fileSize - start) {
    say(problem, "the member's compressed data lies outside the archive file");
    return false;
  }
  // A failed allocation is left to the caller (std::bad_alloc): the sizes asked for here
  // are already bounded by the file's size and the scheme's largest expansion.
  std::vector<std::uint8_t> packed(m.storedSize);
  if (!readUnscrambled(start, packed.data(), packed.size())) {
    say(problem, "cannot read the member's compressed data");
    return false;
  }
  std::uint32_t decodedSize = get32(packed.data());
  std::uint32_t whole = get32(packed.data() + 4);
  std::uint8_t escape = packed[8];
  if (decodedSize != m.size) {
    say(problem, "the compressed data's size does not match the member's size");
    return false;
  }
  // The length includes the header, so the lower bound keeps the subtraction below from wrapping.
  // It may be shorter than the stored data; the bytes after it are ignored.
  if (whole < kLzHeaderSize || whole > m.storedSize) {
    say(problem, "the compressed stream is longer than the member's stored data");
    return false;
  }
  std::uint64_t streamSize = whole - kLzHeaderSize;
  // Tested before the output is allocated, so a false size cannot ask for more memory than the
  // stream could fill.
  if (decodedSize > kMaxDecodedSize || decodedSize > streamSize * kLzMaxExpansion) {
    say(problem, "the member's decoded size is larger than its compressed data can hold");
    return false;
  }
  std::vector<std::uint8_t> out(decodedSize);
  LzStatus status =
      lzDecode(packed.data() + kLzHeaderSize, static_cast<std::size_t>(streamSize), escape, out.data(), out.size());
  if (status != LzStatus::Ok) {
    say(problem, lzStatusText(status));
    return false;
  }
  stream = MemberStream::decoded(std::move(out));
  return true;
}

// Needs a member that readEntry accepted: that puts begin at or before the table's end, so the
// search length cannot wrap. The name ends at a zero byte and is returned without conversion.
bool Archive::ownName(const MemberInfo& m, std::string& name, std::string* problem) const {
  std::uint64_t at = names_.begin + m.nameOffset;
  // readEntry has checked the record's search name; the own-case name follows it.
  std::uint64_t begin = at + 4 + 4 * std::uint64_t{read16(at)};
  const void* zero = std::memchr(table_.data() + begin, 0, static_cast<std::size_t>(names_.end - begin));
  if (!zero) {
    say(problem, "a name runs past the end of the name table");
    return false;
  }
  name.assign(reinterpret_cast<const char*>(table_.data() + begin), static_cast<const char*>(zero));
  return true;
}

// Directories are not passed to visit. When visit returns false the walk stops early and still
// returns true; false is kept for damage, by which time some members may have been visited.
bool Archive::forEachMember(const std::function<bool(const std::string&, const MemberInfo&)>& visit,
                            std::string* problem) const {
  say(problem, "");
  struct Pending {
    std::uint32_t record;
    std::string prefix;
  };
  // An explicit stack and a set of visited records: a damaged table whose directories
  // point back at each other is refused instead of walked for ever.
  std::vector<Pending> stack{{0, ""}};
  std::unordered_set<std::uint32_t> visited{0};
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    DirectoryInfo dir;
    if (!readDirectory(current.record, dir, problem)) return false;
    // Held back so that a directory's own files are visited first. They are pushed in reverse, so
    // that of A and B, A is popped first.
    std::vector<Pending> subdirectories;
    for (std::uint32_t i = 0; i < dir.entryCount; ++i) {
      MemberInfo m;
      std::string name;
      if (!readEntry(dir, i, m, problem) || !ownName(m, name, problem)) return false;
      std::string path = current.prefix + name;
      if (m.isDirectory()) {
        // The set starts with the root's record 0, so an entry pointing back to the root is
        // refused as well.
        if (!visited.insert(m.address).second) {
          say(problem, "directory " + path + " loops back to a directory already walked");
          return false;
        }
        subdirectories.push_back({m.address, path + "/"});
      }
      if (!visit(path, m)) return true;
    }
    // Depth first, in table order.
    for (auto it = subdirectories.rbegin(); it != subdirectories.rend(); ++it) stack.push_back(std::move(*it));
  }
  return true;
}

}  // namespace archive
