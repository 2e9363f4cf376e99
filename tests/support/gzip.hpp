#pragma once
// gzip streams for answers that a client must not inflate.
#include <cstddef>
#include <string>
#include <string_view>

namespace hv::test {

// The gzip form of `count` copies of the byte `c`: a few hundred KiB per 256 MiB.
std::string gzip_of_repeated(char c, size_t count);

// The bytes as one HTTP/1.1 chunked body, in chunks of at most `chunk` bytes, with its end.
std::string chunked(std::string_view bytes, size_t chunk = 16384);

}  // namespace hv::test
