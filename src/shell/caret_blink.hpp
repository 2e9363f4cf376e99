#pragma once
// GTK's own entries stop blinking their caret after the desktop's blink time-out without typing,
// so an idle window does not wake up twice a second; WebKit's page ignores that time-out and blinks
// forever. The window's GtkSettings "gtk-cursor-blink", which WebKit hands on to its web process,
// is turned off after the time-out without keyboard input to the window and back on at the next
// key press. A desktop that does not blink the caret at all is left as it is.
#include <gtk/gtk.h>

namespace hv::shell {

void stop_caret_blink_when_idle(GtkWindow* window);

}  // namespace hv::shell
