#pragma once
// The tray icon as a panel reads it over D-Bus: rows of 32-bit ARGB pixels, each pixel's bytes
// in network order (alpha first), at a few sizes the panel picks from.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <vector>

namespace hv::shell {

struct IconPixmap {
  int width = 0, height = 0;
  std::vector<uint8_t> argb;  // width * height * 4 bytes: A, R, G, B per pixel
};

// The sizes offered (the longer side, in pixels): what panels draw at, from small to large.
inline constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48, 64, 128};

// The pixbuf's pixels as ARGB32 in network byte order; a pixbuf without alpha is opaque.
std::vector<uint8_t> argb32_network_order(const GdkPixbuf* pixbuf);

// The icon scaled so that its longer side is each of `sizes` in turn (aspect kept), skipping the
// sizes above the source's own; the source itself when it is smaller than all of them.
std::vector<IconPixmap> icon_pixmaps(GdkPixbuf* source, std::span<const int> sizes = kTrayIconSizes);

}  // namespace hv::shell
