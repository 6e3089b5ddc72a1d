/*
 * Turns a compressed member's token stream back into its plain bytes and puts each way it can fail
 * into words. lzDecode walks the input with ip and the output with op, and back-references copy
 * from output already written, so the output buffer doubles as the dictionary. Room is checked
 * before each write, and the first error ends the loop with op at the bytes finished so far.
 */
#include "archive/lz.h"

#include <cstring>

namespace archive {

const char* lzStatusText(LzStatus status) {
  switch (status) {
    case LzStatus::Ok:
      return "ok";
    case LzStatus::Truncated:
      return "the compressed stream ends inside a back-reference";
    case LzStatus::BadToken:
      return "a back-reference with an unknown distance width";
    case LzStatus::BadDistance:
      return "a back-reference reaches before the start of the data";
    case LzStatus::Overflow:
      return "the compressed stream decodes to more than the member's size";
    case LzStatus::ShortOutput:
      return "the compressed stream ends before the member's size is reached";
  }
  return "unknown";
}

LzStatus lzDecode(const std::uint8_t* in, std::size_t inSize, std::uint8_t escape, std::uint8_t* out,
                  std::size_t outSize, std::size_t* produced) {
  std::size_t ip = 0;
  std::size_t op = 0;
  LzStatus status = LzStatus::Ok;
  while (ip < inSize) {
    // A run of plain bytes up to the next escape byte is copied in one go.
    const void* found = std::memchr(in + ip, escape, inSize - ip);
    std::size_t run =
        found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - (in + ip)) : inSize - ip;
    if (run > 0) {
      // Compared with the room left instead of adding run to op: op never passes outSize, so the
      // subtraction cannot wrap.
      if (run > outSize - op) {
        status = LzStatus::Overflow;
        break;
      }
      std::memcpy(out + op, in + ip, run);
      ip += run;
      op += run;
      continue;
    }
    // in[ip] is the escape byte.
    if (inSize - ip < 2) {
      status = LzStatus::Truncated;
      break;
    }
    std::uint8_t c = in[ip + 1];
    ip += 2;
    if (c == escape) {
      if (op == outSize) {
        status = LzStatus::Overflow;
        break;
      }
      out[op++] = escape;
      continue;
    }
    // The escape value itself is left out of the range of c.
    unsigned code = c < escape ? c : c - 1u;
    // With escape 0x10, c = 0x25 gives code 0x24: the top five bits hold 4, bit 2 announces an
    // extension byte and the low two bits mean one distance byte. An extension byte of 1 makes the
    // length 4 + 32 + 4 = 40.
    std::size_t length = code >> 3;
    if (code & 4u) {
      if (ip == inSize) {
        status = LzStatus::Truncated;
        break;
      }
      length |= static_cast<std::size_t>(in[ip++]) << 5;
    }
    length += kLzMinLength;
    unsigned distanceBytes = (code & 3u) + 1;
    if (distanceBytes == 4) {
      status = LzStatus::BadToken;
      break;
    }
    if (inSize - ip < distanceBytes) {
      status = LzStatus::Truncated;
      break;
    }
    std::size_t distance = 0;
    for (unsigned i = 0; i < distanceBytes; ++i) distance |= static_cast<std::size_t>(in[ip + i]) << (8 * i);
    ip += distanceBytes;
    // The stream holds the distance minus one, so a stored 0 means the byte just before op. While
    // the output is still empty, the test below therefore rejects any back-reference.
    distance += 1;
    if (distance > op) {
      status = LzStatus::BadDistance;
      break;
    }
    if (length > outSize - op) {
      status = LzStatus::Overflow;
      break;
    }
    std::uint8_t* dst = out + op;
    const std::uint8_t* src = dst - distance;
    if (distance >= length) {
      std::memcpy(dst, src, length);
    } else if (distance >= 8) {
      // Overlapping: copy in steps of at most the distance, so every step reads only
      // bytes that are already final; the pattern repeats as it would byte by byte.
      std::size_t done = 0;
      while (done < length) {
        std::size_t step = length - done < distance ? length - done : distance;
        std::memcpy(dst + done, src + done, step);
        done += step;
      }
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      // Distances 2 to 7 go forward byte by byte, because later bytes must read ones just written:
      // after "ab", distance 2 and length 5 append "ababa".
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    op += length;
  }
  if (produced) *produced = op;
  // An earlier error keeps its own status, even when the output is short as well.
  if (status == LzStatus::Ok && op != outSize) status = LzStatus::ShortOutput;
  return status;
}

}  // namespace archive
