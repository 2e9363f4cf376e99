/*
 * Pure decisions on plain values: window geometry, which tray events toggle the window or open the
 * menu, and what a menu id means. Apart from the first press remembered by TrayPressPairing,
 * nothing here keeps state.
 */
#include "shell/window_rules.hpp"

#include <algorithm>
#include <cmath>

namespace hv::shell {

std::optional<Rect> fit_to_work_area(int outer_width, int outer_height, const Rect& work_area) {
  if (outer_width <= work_area.width && outer_height <= work_area.height) return std::nullopt;
  Rect r;
  r.width = std::min(outer_width, work_area.width);
  r.height = std::min(outer_height, work_area.height);
  // A 1000x780 window in a 1280x700 area at (0, 30) becomes 1000x700 at (140, 30).
  r.x = work_area.x + (work_area.width - r.width) / 2;
  r.y = work_area.y + (work_area.height - r.height) / 2;
  return r;
}

Size minimum_within(const WindowDefinition& def, Size room) {
  // The floor of 1 covers a frame that leaves no room, where the difference is zero or negative.
  return {std::max(1, std::min(def.min_width, room.width)), std::max(1, std::min(def.min_height, room.height))};
}

bool tray_event_toggles(const TrayIconEvent& e) {
  return e.kind == TrayEventKind::Press && e.button == TrayButton::Left;
}

TrayIconEvent TrayPressPairing::pair(const TrayIconEvent& e, const DoubleClickRule& rule) {
  if (e.kind != TrayEventKind::Press) return e;
  // Unsigned subtraction survives the 32-bit millisecond clock wrapping: 4294967290 then 10 is a
  // gap of 16.
  const bool second = first_ && first_->button == e.button && e.time - first_->time < rule.time_ms &&
                      std::abs(e.x - first_->x) <= rule.distance && std::abs(e.y - first_->y) <= rule.distance;
  if (!second) {
    // A press that fails the test, by another button or too late, becomes the new candidate
    // itself.
    first_ = e;
    return e;
  }
  first_.reset();
  TrayIconEvent out = e;
  out.kind = TrayEventKind::DoubleClick;
  return out;
}

bool tray_event_opens_menu(const TrayIconEvent& e) {
  return e.kind == TrayEventKind::Release && e.button == TrayButton::Right;
}

MenuAction menu_action(std::string_view item_id) {
  if (item_id == "show_app") return MenuAction::ShowWindow;
  if (item_id == "hide_app") return MenuAction::HideWindow;
  if (item_id == "quit") return MenuAction::Quit;
  return MenuAction::Nothing;
}

}  // namespace hv::shell
