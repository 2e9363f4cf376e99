/*
 * Builds fields and passes events on to the registry. Each overload of f turns its value into text
 * at the call and sets the quoted flag: plain text is quoted, while paths, errors, booleans and
 * numbers stay bare. Both write overloads first ask the registry whether the event is wanted, and
 * only then hand it over for dispatch.
 */
#include "core/logging/log.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/logging/registry.hpp"

namespace hv::log {

std::string_view level_name(Level l) {
  switch (l) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

Field f(std::string_view name, std::string_view text) { return {std::string(name), std::string(text), true}; }
Field f(std::string_view name, const std::string& text) { return {std::string(name), text, true}; }
// Null becomes empty text, as a std::string must not be built from a null pointer. Without this
// overload a string literal would pick the bool one, because pointer to bool is a built-in
// conversion and string_view a user-defined one.
Field f(std::string_view name, const char* text) { return {std::string(name), text ? text : "", true}; }
Field f(std::string_view name, const std::filesystem::path& path) {
  return {std::string(name), path.string(), false};
}
Field f(std::string_view name, const LauncherError& error) {
  return {std::string(name), error.diagnostic(), false};
}
Field f(std::string_view name, bool value) { return {std::string(name), value ? "true" : "false", false}; }
Field f(std::string_view name, double value) { return {std::string(name), fmt::format("{}", value), false}; }
Field display(std::string_view name, std::string_view value) {
  return {std::string(name), std::string(value), false};
}

bool enabled(Level level, std::string_view target) { return Registry::get().enabled(level, target); }

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  auto& r = Registry::get();
  // Tested before the fields are copied into a vector, so a rejected event costs no copy.
  if (!r.enabled(level, target)) return;
  r.dispatch(level, target, message, std::vector<Field>(fields));
}

void write(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  auto& r = Registry::get();
  if (!r.enabled(level, target)) return;
  r.dispatch(level, target, message, std::move(fields));
}

}  // namespace hv::log
