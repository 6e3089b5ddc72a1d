// Fuzz target: open an archive from arbitrary bytes (key string "Vilmartop"), walk every
// entry, look each member up by its path and read it whole, with a few seeks.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string problem;
  auto a = archive::Archive::open(archive::makeMemorySource(std::vector<std::uint8_t>(data, data + size)), "Vilmartop",
                                  &problem);
  if (!a) return 0;
  std::uint8_t buffer[4096];
  a->forEachMember(
      [&](const std::string& path, const archive::MemberInfo& m) {
        archive::MemberInfo found;
        std::string why;
        a->find(split(path), found, &why);
        if (m.isDirectory()) return true;
        archive::MemberStream stream;
        if (!a->openMember(m, stream, &why)) return true;
        while (stream.read(buffer, sizeof buffer) > 0) {
        }
        stream.seek(-7, SEEK_END);
        stream.read(buffer, sizeof buffer);
        stream.seek(3, SEEK_SET);
        stream.seek(-100, SEEK_CUR);
        stream.read(buffer, 1);
        return true;
      },
      &problem);
  return 0;
}
