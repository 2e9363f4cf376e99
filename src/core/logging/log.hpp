#pragma once
// Structured log events: a level, a target, a message and named fields. Every subsystem logs
// through these functions; where the lines go is decided once at start-up (setup.hpp).
#include <chrono>
#include <concepts>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace hv {
class LauncherError;
}

namespace hv::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level l);

// One named value. `quoted` values are plain text (written quoted and escaped); the others are
// numbers or display forms (paths, errors) and are written bare.
struct Field {
  std::string name;
  std::string value;
  bool quoted = false;
};

Field f(std::string_view name, std::string_view text);
Field f(std::string_view name, const std::string& text);
Field f(std::string_view name, const char* text);
Field f(std::string_view name, const std::filesystem::path& path);
Field f(std::string_view name, const LauncherError& error);
Field f(std::string_view name, bool value);
Field f(std::string_view name, double value);
template <std::integral T>
  requires(!std::same_as<T, bool>)
Field f(std::string_view name, T value) {
  return Field{std::string(name), std::to_string(value), false};
}
// A value in display form, written bare (an I/O error text, a status line).
Field display(std::string_view name, std::string_view value);

struct Event {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
};

// Something that receives every event that passed the filter.
class Output {
 public:
  virtual ~Output() = default;
  virtual void write(const Event& e) = 0;
};

// Whether an event of this level and target would be written anywhere.
bool enabled(Level level, std::string_view target);

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});
void write(Level level, std::string_view target, std::string_view message, std::vector<Field> fields);

inline void error(std::string_view target, std::string_view msg, std::initializer_list<Field> fs = {}) {
  write(Level::Error, target, msg, fs);
}
inline void warn(std::string_view target, std::string_view msg, std::initializer_list<Field> fs = {}) {
  write(Level::Warn, target, msg, fs);
}
inline void info(std::string_view target, std::string_view msg, std::initializer_list<Field> fs = {}) {
  write(Level::Info, target, msg, fs);
}
inline void debug(std::string_view target, std::string_view msg, std::initializer_list<Field> fs = {}) {
  write(Level::Debug, target, msg, fs);
}

}  // namespace hv::log
