#pragma once
// A readable stream that behaves like a plain file: a plain file on disk, a stored
// archive member read (and unscrambled) straight from its archive, or a decoded member
// in memory. Reads are clamped to the size; reaching the size sets the end state.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/key.h"
#include "archive/source.h"

namespace archive {

class MemberStream {
 public:
  MemberStream() = default;

  static MemberStream plain(std::shared_ptr<ByteSource> file);
  static MemberStream stored(std::shared_ptr<ByteSource> archiveFile, std::uint64_t start, std::uint64_t size,
                             const ArchiveKey& key);
  static MemberStream decoded(std::vector<std::uint8_t> bytes);

  std::size_t read(void* buffer, std::size_t count);
  // origin: SEEK_SET, SEEK_CUR or SEEK_END; the new position is clamped to 0..size.
  // Returns 0, or -1 for an unknown origin.
  int seek(std::int64_t offset, int origin);
  std::uint64_t tell() const { return pos_; }
  std::uint64_t size() const { return size_; }
  bool eof() const { return eof_; }
  // The decoded bytes of a member held in memory (empty for the other kinds).
  std::vector<std::uint8_t>& buffer() { return buffer_; }
  bool inMemory() const { return !source_; }

 private:
  std::shared_ptr<ByteSource> source_;  // null: the bytes are in buffer_
  std::uint64_t start_ = 0;
  bool scrambled_ = false;
  ArchiveKey key_{};
  std::vector<std::uint8_t> buffer_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace archive
