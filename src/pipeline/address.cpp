#include "pipeline/address.hpp"

namespace hv {
namespace {

// Bytes that libcurl refuses in an address, or that a request line cannot carry.
bool unsendable(unsigned char c) { return c <= 0x20 || c >= 0x7F; }

void append_encoded(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

}  // namespace

std::string encode_address_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (unsendable(c) || c == '#' || c == '%' || c == '?') append_encoded(out, c);
    else out += ch;
  }
  return out;
}

std::string file_address(std::string_view base_url, std::string_view path) {
  std::string out(base_url);
  out += encode_address_path(path);
  return out;
}

std::string sendable_address(std::string_view url) {
  // The host ends at the first "/", "?" or "#" after the scheme (curl takes an address without
  // a scheme as host first, too).
  size_t scheme = url.find("://");
  size_t host_from = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t host_end = url.find_first_of("/?#", host_from);
  if (host_end == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, host_end));
  out.reserve(url.size());
  bool in_path = url[host_end] == '/';
  for (size_t i = host_end; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (c == '?') in_path = false;
    if (unsendable(c) || (in_path && c == '#')) append_encoded(out, c);
    else out += url[i];
  }
  return out;
}

}  // namespace hv
