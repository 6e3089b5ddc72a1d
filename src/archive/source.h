#pragma once
// Random-access byte sources under the archive reader: a file on disk or bytes in memory
// (tests and the fuzz target read archives straight from memory).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace archive {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly `count` bytes at `offset`; false when any of them lies outside.
  // Safe to call from several threads at once.
  virtual bool readAt(std::uint64_t offset, void* buffer, std::size_t count) const = 0;
};

// Opens a file for reading; nullptr when it cannot be opened or is not a regular file.
std::shared_ptr<ByteSource> openFileSource(const std::string& path);

std::shared_ptr<ByteSource> makeMemorySource(std::vector<std::uint8_t> bytes);

}  // namespace archive
