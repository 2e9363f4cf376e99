// Fuzz target: version numbers read from jar names, their order, the pick of the newest, and the
// NeoForge sorting of a libraries folder built from the same names.
#include <fuzzer/FuzzedDataProvider.h>

#include <compare>
#include <string>
#include <vector>

#include "launcher/neoforge_resolver.hpp"
#include "launcher/version.hpp"
#include "record_fuzz.hpp"

using hv::fuzz::broken;
using namespace hv::launcher;

namespace {

// Comparing a literal zero with an ordering reverses it: less becomes greater, and equal stays
// equal.
std::strong_ordering flip(std::strong_ordering o) { return 0 <=> o; }

// Both parsers may refuse a text by returning nothing. What is checked is that an accepted version
// holds at least one number, and that the leading text is cut from the front of the input, using
// digits and dots alone.
void check_version_text(const std::string& text, const std::string& prefix) {
  const std::string lead = leading_version_text(text);
  if (text.compare(0, lead.size(), lead) != 0) broken("leading text is not a prefix", text);
  for (char c : lead)
    if (c != '.' && (c < '0' || c > '9')) broken("leading text holds a non-version character", lead);
  if (auto v = parse_version_numbers(text); v && v->empty()) broken("empty version", text);
  if (auto v = version_after_prefix(text, prefix); v && v->empty()) broken("empty version after prefix", text);
  // An empty prefix is found in every text, so this check applies only when the prefix has at
  // least one character.
  if (text.find(prefix) == std::string::npos && version_after_prefix(text, prefix))
    broken("version without its prefix", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string prefix = in.ConsumeRandomLengthString(16);
  // The cap of 64 names bounds the pairwise loop below to 64 * 64 = 4096 pairs.
  std::vector<std::string> names;
  while (in.remaining_bytes() > 0 && names.size() < 64) names.push_back(in.ConsumeRandomLengthString(64));

  // Stays index for index with names, with an empty entry where no version was read, so names[i]
  // in a report is the text behind versions[i].
  std::vector<std::optional<Version>> versions;
  for (const auto& n : names) {
    check_version_text(n, prefix);
    versions.push_back(version_after_prefix(n, prefix));
  }
  for (size_t i = 0; i < versions.size(); ++i) {
    if (!versions[i]) continue;
    const Version& a = *versions[i];
    if (compare_versions(a, a) != std::strong_ordering::equal) broken("a version differs from itself", names[i]);
    // Missing parts count as zero: {1, 2} and {1, 2, 0} must compare equal.
    Version padded = a;
    padded.push_back(0);
    if (compare_versions(a, padded) != std::strong_ordering::equal) broken("a trailing zero changed the order", names[i]);
    for (size_t j = 0; j < versions.size(); ++j)
      if (versions[j] && compare_versions(a, *versions[j]) != flip(compare_versions(*versions[j], a)))
        broken("order is not antisymmetric", names[i] + " / " + names[j]);
  }

  const auto best = newest_index(versions);
  // A non-empty list must give an index even when no name in it held a version; an empty list must
  // give none.
  if (versions.empty() != !best) broken("newest of an empty list", prefix);
  if (best) {
    if (*best >= versions.size()) broken("newest index out of range", prefix);
    for (const auto& v : versions) {
      if (v && !versions[*best]) broken("an unversioned name beat a versioned one", names[*best]);
      // Only a strictly greater version is a failure, so among equal versions any index may be
      // returned.
      if (v && versions[*best] && compare_versions(*v, *versions[*best]) == std::strong_ordering::greater)
        broken("a newer version was passed over", names[*best]);
    }
  }

  // The same names as files of a libraries folder, some under the folders the resolver looks in.
  LibraryList libraries;
  static const char* const kFolders[] = {"libraries/net/neoforged/neoforge/1/", "libraries/com/google/code/gson/gson/2/",
                                         "libraries/org/apache/commons/commons-lang3/3/", "libraries/x/"};
  // Names are dealt out in turn: name 0 goes below neoforge, name 1 below gson, and name 4 below
  // neoforge again.
  for (size_t i = 0; i < names.size(); ++i) libraries.push_back(std::string(kFolders[i % 4]) + names[i]);
  // The module path size is the one result checked here. The calls after it discard theirs and
  // serve to run the code on odd file names.
  const NeoForgeResolution r = resolve_neoforge(libraries);
  if (r.module_path.size() > 8) broken("more than eight module path entries", prefix);
  (void)build_neoforge_classpath(libraries, r, ":");
  (void)build_ignore_list_arg("versions/x/x.jar", r, libraries);
  (void)glsl_transformer_jar_names(libraries);
  (void)commons_collections4_jar_names(libraries);
  return 0;
}
