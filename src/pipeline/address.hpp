#pragma once
// Addresses of the files to fetch. File lists name files as they are on disk ("packs/My
// Pack.zip", "packs/100% Pack.zip"), and the service's absolute addresses carry such names
// unescaped too; libcurl refuses a space or a control character in an address, a "#" would cut
// the name short and a "%" would start an escape. These make such an address sendable without
// changing which file it names.
#include <string>
#include <string_view>

namespace hv {

// A service path as it goes into an address: ASCII controls, space, "#", "%", "?" and every
// byte beyond ASCII (a request line carries ASCII only) percent-encoded; everything else, "/"
// included, unchanged. A listed path is a file name, never an address: "Old%20Pack.zip" is
// sent as "Old%2520Pack.zip", so that the server is asked for that very name.
std::string encode_address_path(std::string_view path);

// The file list's base address followed directly by the encoded path; the base is not touched.
std::string file_address(std::string_view base_url, std::string_view path);

// An absolute address given by the service: after the host, ASCII controls, space and bytes
// beyond ASCII are percent-encoded, and so is a "#" inside the path (a fragment is never sent,
// so there it can only be part of a file name). The scheme, the host, a query's "?", the
// address's own escapes ("%20") and everything else stay as given.
std::string sendable_address(std::string_view url);

}  // namespace hv
