// When the window paints without accelerated compositing: only where GL is software alone.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/web_settings.hpp"
#include "support/env.hpp"

namespace hv::shell {
namespace {
namespace fs = std::filesystem;

TEST(WebSettingsTest, SoftwareGlOnlyWithoutARenderNodeOrWhenAskedFor) {
  test::TempDir gpu, card_only, empty;
  std::ofstream(gpu.path() / "card0");
  std::ofstream(gpu.path() / "renderD128");
  std::ofstream(card_only.path() / "card0");
  struct Case {
    fs::path dri;
    const char* always_software;
    bool software;
  } cases[] = {
      {gpu.path(), nullptr, false},
      {gpu.path(), "", false},
      {gpu.path(), "0", false},
      {gpu.path(), "1", true},
      {gpu.path(), "true", true},
      {card_only.path(), nullptr, true},  // a display controller without a render node
      {empty.path(), nullptr, true},
      {empty.path() / "missing", nullptr, true},
      {gpu.path() / "renderD128", nullptr, true},  // not a folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(software_gl_only(c.dri, c.always_software), c.software)
        << c.dri << " LIBGL_ALWAYS_SOFTWARE=" << (c.always_software ? c.always_software : "(unset)");
  }
}

TEST(WebSettingsTest, ViewTransitionsOnlyWhereTheViewCompositesThroughDmaBuf) {
  struct Case {
    bool software_only;
    const char* disable_compositing;
    const char* disable_dmabuf;
    bool safe;
  } cases[] = {
      {false, nullptr, nullptr, true},
      {false, "0", "0", true},
      {true, nullptr, nullptr, false},  // paints without compositing
      {true, nullptr, "1", false},      // what the launcher sets for itself there
      {false, "1", nullptr, false},
      {false, nullptr, "1", false},  // composited without the DMA-BUF renderer
      {false, nullptr, "", false},   // set, even if empty
      {false, "yes", nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(view_transitions_safe(c.software_only, c.disable_compositing, c.disable_dmabuf), c.safe)
        << c.software_only << " " << (c.disable_compositing ? c.disable_compositing : "(unset)") << " "
        << (c.disable_dmabuf ? c.disable_dmabuf : "(unset)");
  }
}

}  // namespace
}  // namespace hv::shell
