#pragma once
// Xlib for the window tests, included last, with its short macro names dropped: they collide
// with the test framework's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status
#undef Success
#undef True
#undef False
