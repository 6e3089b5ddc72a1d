// Fuzz target: the replay file reader. The whole file is tried as it is (header, check value,
// zlib), and the same bytes as an uncompressed body, so the fuzzer reaches the body's parser
// without having to forge check values; every recording that reads is then played through.
#include <cstdint>
#include <string>

#include "match/replay_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  replay::Recording recording;
  std::string error;
  for (int whole = 0; whole < 2; ++whole) {
    const bool ok =
        whole ? replay::decode(data, size, recording, error) : replay::decodeBody(data, size, recording, error);
    if (!ok) continue;
    replay::ButtonReader reader(recording);
    std::int64_t sum = 0;
    for (std::uint32_t pass = 0; pass < recording.passes(); ++pass) sum += reader.next().count[0][0];
    const std::vector<std::uint8_t> again = replay::encode(recording);
    replay::Recording back;
    if (!replay::decode(again.data(), again.size(), back, error) || back.passes() != recording.passes())
      __builtin_trap();  // what the writer makes, the reader must take back
    (void)sum;
  }
  return 0;
}
