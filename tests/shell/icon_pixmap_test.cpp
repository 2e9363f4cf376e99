// The tray icon's pixels as panels read them: ARGB32 with each pixel's bytes in network order,
// at the sizes offered.
#include "shell/icon_pixmap.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace hv::shell {
namespace {

struct PixbufRef {
  GdkPixbuf* p;
  ~PixbufRef() { g_object_unref(p); }
};

// A pixbuf of `width` x `height` filled from `rgba` (4 bytes a pixel, or 3 without alpha).
PixbufRef pixbuf(int width, int height, bool alpha, const std::vector<uint8_t>& pixels) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  const int channels = alpha ? 4 : 3, stride = gdk_pixbuf_get_rowstride(p);
  guint8* data = gdk_pixbuf_get_pixels(p);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        data[y * stride + x * channels + c] = pixels[static_cast<size_t>((y * width + x) * channels + c)];
  return {p};
}

TEST(IconPixmapTest, EachPixelIsAlphaThenRedGreenBlue) {
  struct Case {
    const char* name;
    std::vector<uint8_t> rgba;  // one pixel as GdkPixbuf holds it
    std::vector<uint8_t> argb;  // the bytes a panel reads
  };
  const Case cases[] = {
      {"red", {0xff, 0x00, 0x00, 0xff}, {0xff, 0xff, 0x00, 0x00}},
      {"green", {0x00, 0xff, 0x00, 0xff}, {0xff, 0x00, 0xff, 0x00}},
      {"blue", {0x00, 0x00, 0xff, 0xff}, {0xff, 0x00, 0x00, 0xff}},
      {"translucent", {0x10, 0x20, 0x30, 0x80}, {0x80, 0x10, 0x20, 0x30}},
      {"transparent", {0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    auto p = pixbuf(1, 1, true, c.rgba);
    EXPECT_EQ(argb32_network_order(p.p), c.argb) << c.name;
  }
}

TEST(IconPixmapTest, RowsFollowInOrderAndAnIconWithoutAlphaIsOpaque) {
  // Three pixels a row without alpha: GDK pads each row, which must not show in the output.
  auto p = pixbuf(3, 2, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  ASSERT_GT(gdk_pixbuf_get_rowstride(p.p), 9);
  EXPECT_EQ(argb32_network_order(p.p), (std::vector<uint8_t>{0xff, 1,  2,  3,  0xff, 4,  5,  6,  0xff, 7,  8,  9,
                                                             0xff, 10, 11, 12, 0xff, 13, 14, 15, 0xff, 16, 17, 18}));
}

TEST(IconPixmapTest, SizesKeepTheAspectAndStopAtTheSource) {
  struct Case {
    int width, height;
    std::vector<std::pair<int, int>> sizes;
  };
  const Case cases[] = {
      // The brand mark's shape: taller than wide.
      {703, 768, {{15, 16}, {20, 22}, {22, 24}, {29, 32}, {44, 48}, {59, 64}, {117, 128}}},
      {40, 20, {{16, 8}, {22, 11}, {24, 12}, {32, 16}}},
      {24, 24, {{16, 16}, {22, 22}, {24, 24}}},
      {8, 8, {{8, 8}}},  // smaller than every size: the source itself
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width * c.height * 4), 0x7f);
    auto p = pixbuf(c.width, c.height, true, pixels);
    auto out = icon_pixmaps(p.p);
    std::vector<std::pair<int, int>> got;
    for (const auto& pm : out) {
      got.emplace_back(pm.width, pm.height);
      EXPECT_EQ(pm.argb.size(), static_cast<size_t>(pm.width * pm.height * 4));
      // A uniform source stays uniform when scaled.
      EXPECT_EQ(pm.argb[0], 0x7f);
    }
    EXPECT_EQ(got, c.sizes) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace hv::shell
