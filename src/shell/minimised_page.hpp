#pragma once
// WebKit keeps a minimised window's page "visible", so the page would go on drawing for nobody.
// While the window is minimised its web view is taken off the screen, which WebKit does report
// to the page (document.visibilityState becomes "hidden"); it comes back when the window is
// restored, with the keyboard focus it had.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace hv::shell {

void hide_page_while_minimised(GtkWindow* window, WebKitWebView* view);

}  // namespace hv::shell
