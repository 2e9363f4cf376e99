// The page built with the test hosts against the shell code compiled with them: every site link
// the page builds is one the shell opens, and every host the page loads images from is in the
// shell's content-security policy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "build_config.hpp"
#include "shell/csp.hpp"
#include "system/site_url.hpp"

namespace {

namespace fs = std::filesystem;
using hv::build::AVATAR_HOST;
using hv::build::SITE_DOMAIN;

const std::string kSite = "https://" + std::string(SITE_DOMAIN);
const std::string kAvatar = "https://" + std::string(AVATAR_HOST);
const std::string kProductSite = "https://" HALVANE_PRODUCT_SITE_DOMAIN;
const std::string kProductAvatar = "https://" HALVANE_PRODUCT_AVATAR_HOST;

// The page's scripts, one after another.
std::string page_script() {
  std::string all;
  for (const auto& entry : fs::directory_iterator(fs::path(HALVANE_HOSTS_PAGE) / "assets")) {
    if (entry.path().extension() != ".js") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

// Every https origin written in the script.
std::set<std::string> origins_in(const std::string& script) {
  static const std::regex origin(R"(https://[A-Za-z0-9.-]+)");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), origin); it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

// The sources of one directive of a policy.
std::string directive(const std::string& policy, const std::string& name) {
  auto start = policy.find(name + " ");
  if (start == std::string::npos) return {};
  auto end = policy.find(';', start);
  return " " + policy.substr(start + name.size() + 1, end - start - name.size() - 1) + " ";
}

TEST(PageHostsTest, TheTestHostsAreNotTheProducts) {
  // Otherwise a page that ignored the setting would pass.
  EXPECT_NE(kSite, kProductSite);
  EXPECT_NE(kAvatar, kProductAvatar);
}

TEST(PageHostsTest, ThePageNamesTheHostsItWasBuiltWith) {
  const auto origins = origins_in(page_script());
  EXPECT_TRUE(origins.contains(kSite)) << "site origin missing from the page";
  EXPECT_TRUE(origins.contains(kAvatar)) << "avatar origin missing from the page";
  EXPECT_FALSE(origins.contains(kProductSite)) << "the page fell back to the product's site";
  EXPECT_FALSE(origins.contains(kProductAvatar)) << "the page fell back to the product's avatar host";
}

TEST(PageHostsTest, TheShellOpensThePagesLinksAndAllowsItsImages) {
  for (const char* path : {"/profile", "/shop", "/?auth=reset", "/?auth=register", "/play"})
    EXPECT_TRUE(hv::is_site_url(kSite + path)) << path;
  EXPECT_FALSE(hv::is_site_url(kProductSite + "/profile"));

  const auto images = directive(hv::shell::content_security_policy(hv::shell::default_csp_hosts(), {}), "img-src");
  // Avatars from the avatar host, skins from the site.
  EXPECT_NE(images.find(" " + kAvatar + " "), std::string::npos) << images;
  EXPECT_NE(images.find(" " + kSite + " "), std::string::npos) << images;
  EXPECT_EQ(images.find(" " + kProductAvatar + " "), std::string::npos) << images;
}

}  // namespace
