#pragma once
// A second reader for the usual form of one record type, tried before the strict reader where
// large answers make the strict reader's whole-document tree too slow. FastReader<T>::read gives
// the record, or nothing for any text it does not take as it is; the strict reader then reads
// that text, so every refusal and its wording come from the strict reader alone.
//
//   template <> struct FastReader<FilesListResponse> {
//     static constexpr bool enabled = true;
//     static std::optional<FilesListResponse> read(std::string_view text);
//   };
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/record.hpp"

namespace hv::json {

template <class T>
struct FastReader {
  static constexpr bool enabled = false;
};

// from_text<T>, through T's fast reader first where it has one.
template <class T>
Result<T, std::string> read_text(std::string_view text) {
  if constexpr (FastReader<T>::enabled) {
    if (auto fast = FastReader<T>::read(text)) return std::move(*fast);
  }
  return from_text<T>(text);
}

}  // namespace hv::json
