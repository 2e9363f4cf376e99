/*
 * Carries out on GTK what window_rules decides: fitting a window to its monitor, showing, hiding
 * and toggling the main window, and acting on tray events and menu items. The show, hide and
 * toggle paths look the window up by label at the time of the call and do nothing when it is
 * absent. Two converters at the end turn GDK button events and GTK settings into the plain values
 * the rules take.
 */
#include "shell/window_ops.hpp"

#include "shell/shell_app.hpp"

namespace hv::shell {

void fit_window_to_monitor(GtkWindow* window) {
  if (!window) return;
  // Creates the GdkWindow without showing the window; before that there is none, and the monitor
  // and frame queries below need it.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  // Outer size = the window plus whatever frame surrounds it.
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  // With a 1300x780 frame around a 1280x740 window the extras are 20 and 40. The clamp keeps them
  // from going negative if the reported frame is smaller than the window.
  const int extra_w = std::max(0, frame.width - gdk_window_get_width(gdk));
  const int extra_h = std::max(0, frame.height - gdk_window_get_height(gdk));
  // A screen smaller than the window's minimum lowers that minimum first: GTK would otherwise
  // keep the window larger than the screen, with its bottom or right edge out of sight.
  const Size min = minimum_within(kMainWindow, Size{area.width - extra_w, area.height - extra_h});
  GdkGeometry geometry{};
  geometry.min_width = min.width;
  geometry.min_height = min.height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  auto fitted = fit_to_work_area(width + extra_w, height + extra_h, Rect{area.x, area.y, area.width, area.height});
  if (!fitted) return;
  // The fitted rectangle is the outer one, so the frame comes off again: 1280x700 with extras 20
  // and 40 resizes to 1260x660.
  gtk_window_resize(window, fitted->width - extra_w, fitted->height - extra_h);
  gtk_window_move(window, fitted->x, fitted->y);
}

void show_main_window(ShellApp& app) {
  GtkWindow* w = app.find_window(kMainWindow.label);
  if (!w) return;
  gtk_window_deiconify(w);
  gtk_widget_show(GTK_WIDGET(w));
  gtk_window_present(w);
}

void toggle_main_window(ShellApp& app) {
  GtkWindow* w = app.find_window(kMainWindow.label);
  if (!w) return;
  // A minimized window stays visible to GTK, so it counts as visible here.
  if (toggle_hides(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE))
    gtk_widget_hide(GTK_WIDGET(w));
  else
    show_main_window(app);
}

void on_tray_icon_event(ShellApp& app, const TrayIconEvent& event) {
  if (tray_event_toggles(event)) toggle_main_window(app);
}

void on_tray_menu_event(ShellApp& app, std::string_view item_id) {
  switch (menu_action(item_id)) {
    case MenuAction::ShowWindow:
      show_main_window(app);
      break;
    case MenuAction::HideWindow:
      if (GtkWindow* w = app.find_window(kMainWindow.label)) gtk_widget_hide(GTK_WIDGET(w));
      break;
    case MenuAction::Quit:
      app.exit_process(0);
      break;
    case MenuAction::Nothing:
      break;
  }
}

void on_second_instance(ShellApp& app, const std::vector<std::string>&, const std::string&) { show_main_window(app); }

TrayIconEvent tray_event_from(const GdkEventButton& e) {
  TrayIconEvent out{TrayEventKind::Press, TrayButton::Other, e.time, e.x, e.y};
  switch (e.type) {
    case GDK_BUTTON_PRESS: out.kind = TrayEventKind::Press; break;
    case GDK_BUTTON_RELEASE: out.kind = TrayEventKind::Release; break;
    // GTK sends these after the plain press of the same click; as a DoubleClick they don't toggle
    // the window again.
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS: out.kind = TrayEventKind::DoubleClick; break;
    default: out.kind = TrayEventKind::Move; break;
  }
  switch (e.button) {
    case GDK_BUTTON_PRIMARY: out.button = TrayButton::Left; break;
    case GDK_BUTTON_MIDDLE: out.button = TrayButton::Middle; break;
    case GDK_BUTTON_SECONDARY: out.button = TrayButton::Right; break;
    default: out.button = TrayButton::Other; break;
  }
  return out;
}

DoubleClickRule double_click_rule() {
  DoubleClickRule rule;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gint time_ms = 0, distance = 0;
    g_object_get(settings, "gtk-double-click-time", &time_ms, "gtk-double-click-distance", &distance, nullptr);
    // A time of 0 is refused, since pairing needs a strictly smaller gap and would never match; a
    // distance of 0 is accepted and demands the same position. Without settings the rule keeps its
    // defaults.
    if (time_ms > 0) rule.time_ms = static_cast<uint32_t>(time_ms);
    if (distance >= 0) rule.distance = distance;
  }
  return rule;
}

}  // namespace hv::shell
