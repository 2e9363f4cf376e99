#pragma once
// Seeded fault plans for a list of files: the files themselves (sizes, what the list says of them,
// how the server sends them) and, per file, the failed answers it gets before a whole one.
#include <openssl/evp.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fault_server.hpp"

namespace hv::test {

using namespace std::chrono_literals;

// A stall outlasts the shortened read time-out several times over.
inline constexpr auto kReadTimeout = 1000ms;
inline constexpr auto kStall = 2500ms;

inline std::string md5_hex(std::string_view data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) (out += kHex[d[i] >> 4]) += kHex[d[i] & 15];
  return out;
}

struct PlannedFile {
  std::string path;
  std::string body;
  std::optional<uint64_t> listed_size;
  std::optional<std::string> listed_md5;
  bool chunked = false;
  std::optional<std::string> etag_md5;
  std::vector<Step> plan;
  std::optional<std::string> stale;  // what the destination held before the run
  bool blocked = false;              // a folder stands where the file must go
};

// The downloader's reason for a failed attempt of this file at this step.
inline std::string reason_of(const PlannedFile& f, const Step& s) {
  switch (s.fault) {
    case Fault::Status: return "сервер ответил кодом " + std::to_string(s.status);
    case Fault::Reset:
    case Fault::ChunkedCut: return "соединение прервалось";
    case Fault::StallHeaders:
    case Fault::StallBody: return "сервер долго не отвечает";
    case Fault::ChunkedShort:
      if (!f.etag_md5 && f.listed_size)
        return "файл пришёл не полностью: " + std::to_string(s.at) + " байт вместо " + std::to_string(*f.listed_size);
      return "контрольная сумма не совпала";
    case Fault::Corrupt: return "контрольная сумма не совпала";
  }
  return {};
}

class Planner {
 public:
  explicit Planner(uint32_t seed) : rng_(seed) {}

  PlannedFile file(size_t i) {
    PlannedFile f;
    f.path = "mods/f" + std::to_string(i) + (i % 3 ? ".jar" : ".dat");
    size_t size = pick(20) == 0 ? 0 : pick(10) < 4 ? 1 + pick(2000) : 2000 + pick(300000);
    f.body.resize(size);
    for (auto& c : f.body) c = static_cast<char>(rng_());
    if (pick(100) < 85) f.listed_size = size;
    if (pick(100) < 80) f.listed_md5 = md5_hex(f.body);
    f.chunked = pick(4) == 0;
    if (pick(5) == 0) f.etag_md5 = md5_hex(f.body);
    if (pick(6) == 0) f.stale = "old version of " + f.path;
    return f;
  }

  // A fault this file can show and the downloader must notice.
  Step fault_for(const PlannedFile& f) {
    const size_t size = f.body.size();
    const bool checked = f.listed_md5 || f.etag_md5;
    while (true) {
      Step s;
      unsigned k = pick(100);
      if (k < 30) {
        static const int kStatuses[] = {503, 503, 503, 500, 502, 429, 408};
        s.fault = Fault::Status;
        s.status = kStatuses[pick(7)];
        return s;
      }
      if (k < 35) return Step{Fault::StallHeaders, 0, 0};
      if (size == 0) continue;  // an empty body cannot be cut or changed
      s.at = pick(size);
      if (k < 60) s.fault = Fault::Reset;
      else if (k < 70) s.fault = Fault::ChunkedCut;
      else if (k < 75) s.fault = Fault::StallBody;
      else if (k < 87) s.fault = Fault::ChunkedShort;
      else s.fault = Fault::Corrupt;
      // A short or changed body is only noticed through a known length or digest.
      if (s.fault == Fault::ChunkedShort && !(checked || f.listed_size)) continue;
      if (s.fault == Fault::Corrupt && !checked) continue;
      return s;
    }
  }

  std::vector<Step> faults(const PlannedFile& f, size_t n) {
    std::vector<Step> out;
    for (size_t i = 0; i < n; ++i) out.push_back(fault_for(f));
    return out;
  }
  unsigned pick(size_t n) { return static_cast<unsigned>(rng_() % n); }

 private:
  std::mt19937 rng_;
};

}  // namespace hv::test
