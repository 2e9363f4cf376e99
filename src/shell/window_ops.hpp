#pragma once
// The window and tray handlers. All run on the main thread.
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/window_rules.hpp"

namespace hv::shell {

class ShellApp;

// Shrinks the window to the work area of its current monitor when it does not fit, and centres it;
// the window's minimum size is first cut to what that work area holds.
void fit_window_to_monitor(GtkWindow* window);

void show_main_window(ShellApp& app);
void toggle_main_window(ShellApp& app);
void on_tray_icon_event(ShellApp& app, const TrayIconEvent& event);
void on_tray_menu_event(ShellApp& app, std::string_view item_id);
void on_second_instance(ShellApp& app, const std::vector<std::string>& args, const std::string& cwd);

// A GDK button event of the tray icon as a TrayIconEvent.
TrayIconEvent tray_event_from(const GdkEventButton& e);

// The desktop's double-click time and distance, the ones GTK pairs presses with.
DoubleClickRule double_click_rule();

}  // namespace hv::shell
