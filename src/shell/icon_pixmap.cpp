/*
 * Scales a GdkPixbuf to several sizes and rewrites the bytes of each result in the order panels
 * expect.
 */
#include "shell/icon_pixmap.hpp"

#include <algorithm>
#include <cmath>

namespace hv::shell {

std::vector<uint8_t> argb32_network_order(const GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    // Rows may be padded, so each starts at a multiple of the stride, not of width * channels.
    const guint8* p = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += channels) {
      // GdkPixbuf stores R, G, B and then alpha; here alpha moves to the front.
      out.push_back(alpha ? p[3] : 0xff);
      out.push_back(p[0]);
      out.push_back(p[1]);
      out.push_back(p[2]);
    }
  }
  return out;
}

std::vector<IconPixmap> icon_pixmaps(GdkPixbuf* source, std::span<const int> sizes) {
  const int width = gdk_pixbuf_get_width(source), height = gdk_pixbuf_get_height(source);
  const int longer = std::max(width, height);
  std::vector<IconPixmap> out;
  for (int size : sizes) {
    // Stopping here relies on `sizes` running from small to large.
    if (size > longer) break;
    // A 200x2 source at size 16 gives 16 by 0.16, which rounds to 0; the minimum of 1 keeps the
    // scaling valid.
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * size / longer)));
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * size / longer)));
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, w, h, GDK_INTERP_BILINEAR);
    if (!scaled) continue;
    out.push_back({w, h, argb32_network_order(scaled)});
    g_object_unref(scaled);
  }
  // Also reached when each scaling failed, so the list is not empty.
  if (out.empty()) out.push_back({width, height, argb32_network_order(source)});
  return out;
}

}  // namespace hv::shell
