/*
 * Produces compressed and chunked bodies as plain strings. The compressor is fed from one reused
 * block and drained through a small buffer, so only the compressed result grows with the requested
 * size.
 */
#include "support/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace hv::test {

std::string gzip_of_repeated(char c, size_t count) {
  z_stream z{};
  // 15 + 16: a gzip header and trailer around the deflate stream; runs of one byte are all the
  // run-length strategy has to find.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_RLE) != Z_OK) throw std::runtime_error("deflateInit2");
  std::vector<unsigned char> block(1 << 20, static_cast<unsigned char>(c));
  std::vector<unsigned char> buf(1 << 16);
  std::string out;
  size_t left = count;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    size_t n = std::min(left, block.size());
    left -= n;
    // The last piece carries Z_FINISH. A count of 0 still makes one pass with no input, which
    // gives a complete gzip stream of nothing.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = block.data();
    z.avail_in = static_cast<uInt>(n);
    // A full output buffer means deflate may hold more, so it is called again until it leaves
    // space.
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// The chunk size must be above zero, or the loop would not advance. "abcdef" in chunks of 4 gives
// sizes 4 and 2, then the closing 0; sizes are hexadecimal, so 16384 is written as 4000.
std::string chunked(std::string_view bytes, size_t chunk) {
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    auto piece = bytes.substr(at, chunk);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size;
    out += piece;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace hv::test
