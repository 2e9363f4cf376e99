#pragma once
// The window's definition and the decisions of the window and tray handlers, kept apart from
// GTK so they can be checked with plain values.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hv::shell {

struct WindowDefinition {
  std::string_view label;
  std::string_view title;
  int width, height;          // logical pixels
  int min_width, min_height;  // no maximum
  bool centred;
  bool resizable;
  bool decorations;
  bool visible;
  bool shadow;
  std::string_view page;  // path of the embedded page the window shows
};

inline constexpr WindowDefinition kMainWindow{
    "main", "Halvane", 1280, 740, 1024, 640, true, true, false, false, true, "/index.html"};

struct MenuItemDefinition {
  std::string_view id;
  std::string_view label;
};

// In menu order; all enabled, no accelerators.
inline constexpr std::array<MenuItemDefinition, 3> kTrayMenu{{
    {"quit", "Закрыть"},
    {"show_app", "Показать"},
    {"hide_app", "Скрыть"},
}};

inline constexpr std::string_view kTrayTooltip = "Halvane";
inline constexpr std::string_view kNoIconError = "в сборке нет иконки приложения";

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The window's new outer rectangle when its outer size exceeds the work area in either
// dimension: each dimension cut to the smaller of the two, centred on the work area. Nothing
// when it fits.
std::optional<Rect> fit_to_work_area(int outer_width, int outer_height, const Rect& work_area);

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The window's minimum size where `room` (the work area less the window's frame) is what the
// screen holds: the definition's minimum, each dimension cut to the room, so that a screen
// smaller than the minimum still shows the whole window.
Size minimum_within(const WindowDefinition& def, Size room);

// A tray icon event as the shell reports it.
enum class TrayButton { Left, Middle, Right, Other };
enum class TrayEventKind { Press, Release, DoubleClick, Enter, Move, Leave };
struct TrayIconEvent {
  TrayEventKind kind;
  TrayButton button = TrayButton::Other;
  uint32_t time = 0;     // milliseconds, as the display server stamps its events
  double x = 0, y = 0;  // where the pointer was on the icon
};

// When two presses make a double click: the same button again, sooner than `time_ms` after
// the first and at most `distance` pixels away in each direction.
struct DoubleClickRule {
  uint32_t time_ms = 400;
  int distance = 5;
};

// GTK reports a double click as press, release, press, double click, release; the design the
// handlers follow reports the second press as the double click itself, so that a double click
// toggles the window once, on its first press. This pairs the presses as GTK does and turns the
// second press of a pair into a DoubleClick; a third press starts over.
class TrayPressPairing {
 public:
  TrayIconEvent pair(const TrayIconEvent& e, const DoubleClickRule& rule);

 private:
  std::optional<TrayIconEvent> first_;  // the press that may begin a double click
};

// Only the left button going down toggles the window.
bool tray_event_toggles(const TrayIconEvent& e);
// The menu opens when the right button is released.
bool tray_event_opens_menu(const TrayIconEvent& e);

enum class MenuAction { ShowWindow, HideWindow, Quit, Nothing };
MenuAction menu_action(std::string_view item_id);

// toggle_main_window: hide when the window is known to be visible (a minimized window counts as
// visible); show when it is not, or when the question failed.
inline bool toggle_hides(std::optional<bool> visible) { return visible.value_or(false); }

}  // namespace hv::shell
