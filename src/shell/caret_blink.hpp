#pragma once
// GTK's own entries stop blinking their caret after the desktop's blink time-out without typing,
// so an idle window does not wake up twice a second; WebKit's page ignores that time-out and blinks
// forever. The window's GtkSettings "gtk-cursor-blink", which WebKit hands on to its web process,
// is turned off after the time-out without keyboard input to the window; the next key press
// gives the setting back to the desktop (its value then, and its later changes), never setting
// it on over the desktop's choice. A desktop that does not blink the caret is left as it is.
#include <gtk/gtk.h>

namespace hv::shell {

void stop_caret_blink_when_idle(GtkWindow* window);

}  // namespace hv::shell
