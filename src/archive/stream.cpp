/*
 * Serves bytes from a ByteSource or from an owned buffer through one position and one end flag.
 * The factories only fill in fields; read then picks the origin by whether source_ is set, and
 * unscrambles stored members in place. read and seek both change pos_ and eof_ without a lock, so
 * callers sharing a stream must take turns.
 */
#include "archive/stream.h"

#include <cstdio>
#include <cstring>

namespace archive {

MemberStream MemberStream::plain(std::shared_ptr<ByteSource> file) {
  MemberStream s;
  // The size is asked for first, since file is null once it has been moved from.
  s.size_ = file->size();
  s.source_ = std::move(file);
  return s;
}

MemberStream MemberStream::stored(std::shared_ptr<ByteSource> archiveFile, std::uint64_t start, std::uint64_t size,
                                  const ArchiveKey& key) {
  MemberStream s;
  s.source_ = std::move(archiveFile);
  s.start_ = start;
  s.size_ = size;
  s.scrambled_ = true;
  s.key_ = key;
  return s;
}

MemberStream MemberStream::decoded(std::vector<std::uint8_t> bytes) {
  MemberStream s;
  s.size_ = bytes.size();
  s.buffer_ = std::move(bytes);
  return s;
}

std::size_t MemberStream::read(void* buffer, std::size_t count) {
  std::uint64_t left = pos_ < size_ ? size_ - pos_ : 0;
  // With size_ 10 and pos_ 8, a request for 5 gives 2.
  std::size_t n = count < left ? count : static_cast<std::size_t>(left);
  if (n > 0) {
    if (!source_) {
      std::memcpy(buffer, buffer_.data() + pos_, n);
    } else {
      std::uint64_t at = start_ + pos_;
      if (!source_->readAt(at, buffer, n)) {
        // The file went away or shrank under us: report the end rather than stale bytes.
        eof_ = true;
        return 0;
      }
      // The offset passed is that in the archive file, not in the member: start_ 100 and pos_ 20
      // give 120.
      if (scrambled_) scramble(static_cast<std::uint8_t*>(buffer), n, at, key_);
    }
    pos_ += n;
  }
  // Unlike feof in C, the flag is set by reading the last byte, without a further read past it.
  if (pos_ >= size_) eof_ = true;
  return n;
}

int MemberStream::seek(std::int64_t offset, int origin) {
  std::int64_t base;
  switch (origin) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<std::int64_t>(pos_);
      break;
    case SEEK_END:
      base = static_cast<std::int64_t>(size_);
      break;
    default:
      return -1;
  }
  // An extreme offset saturates at either end instead of overflowing.
  std::int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : static_cast<std::int64_t>(size_);
  if (target < 0) target = 0;
  if (static_cast<std::uint64_t>(target) > size_) target = static_cast<std::int64_t>(size_);
  pos_ = static_cast<std::uint64_t>(target);
  // Cleared even when the target is the end; the next read there returns 0 and sets it again.
  eof_ = false;
  return 0;
}

}  // namespace archive
