# The page and the shell's link check and policy, built with a site and an avatar host other than
# the product's: the test then sees whether both took the hosts from the one setting.
set(_hv_hosts_dir ${CMAKE_BINARY_DIR}/tests/page_hosts)
set(_hv_hosts_site "play.example.test")
set(_hv_hosts_avatar "faces.example.test")

# After the product's page: Vite refuses two builds of one project at a time.
halvane_page_build(STAMP ${_hv_hosts_dir}/page.stamp OUT_DIR ${_hv_hosts_dir}/dist
  SITE_DOMAIN ${_hv_hosts_site} AVATAR_HOST ${_hv_hosts_avatar}
  DEPENDS ${HALVANE_PAGE_SOURCES} ${HALVANE_PAGE_STAMP})
add_custom_target(halvane_page_hosts_page DEPENDS ${_hv_hosts_dir}/page.stamp)

# The shell's settings header from its own template, with the test hosts in place of the product's.
block(SCOPE_FOR VARIABLES)
  set(HALVANE_SITE_DOMAIN ${_hv_hosts_site})
  set(HALVANE_AVATAR_HOST ${_hv_hosts_avatar})
  configure_file(${CMAKE_SOURCE_DIR}/src/core/build_config.hpp.in ${_hv_hosts_dir}/generated/build_config.hpp @ONLY)
endblock()

add_executable(halvane_page_hosts_tests ${CMAKE_CURRENT_SOURCE_DIR}/page_hosts/page_hosts_test.cpp
  ${CMAKE_SOURCE_DIR}/src/shell/csp.cpp ${CMAKE_SOURCE_DIR}/src/system/site_url.cpp)
target_include_directories(halvane_page_hosts_tests BEFORE PRIVATE ${_hv_hosts_dir}/generated ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(halvane_page_hosts_tests PRIVATE CURL::libcurl fmt::fmt GTest::gtest_main)
target_compile_definitions(halvane_page_hosts_tests PRIVATE
  HALVANE_HOSTS_PAGE="${_hv_hosts_dir}/dist"
  HALVANE_PRODUCT_SITE_DOMAIN="${HALVANE_SITE_DOMAIN}"
  HALVANE_PRODUCT_AVATAR_HOST="${HALVANE_AVATAR_HOST}")
add_dependencies(halvane_page_hosts_tests halvane_page_hosts_page)
gtest_discover_tests(halvane_page_hosts_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
