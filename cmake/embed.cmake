# The page files compiled into the shell: the front end built by this build into its own folder
# (so a page built by hand in ui/dist, with other settings, is never embedded) or, without a
# front-end build, the small test page. halvane_embed compresses them with Brotli into a table.
add_executable(halvane_embed ${CMAKE_SOURCE_DIR}/tools/embed/embed_files.cpp)
target_link_libraries(halvane_embed PRIVATE PkgConfig::BROTLI)

set(HALVANE_APP_ICON "" CACHE FILEPATH "PNG used as the window and tray icon (default: the page's brand/mark.png)")

set(_hv_ui ${CMAKE_SOURCE_DIR}/ui)
if(HALVANE_BUILD_UI AND EXISTS ${_hv_ui}/package.json)
  find_program(HALVANE_NPM npm REQUIRED)
  set(_hv_stamps ${CMAKE_BINARY_DIR}/ui)
  set(HALVANE_PAGE_ROOT ${_hv_stamps}/dist)
  file(GLOB_RECURSE _hv_ui_sources CONFIGURE_DEPENDS
    ${_hv_ui}/src/* ${_hv_ui}/public/* ${_hv_ui}/index.html ${_hv_ui}/*.ts ${_hv_ui}/*.json)
  add_custom_command(OUTPUT ${_hv_stamps}/npm-ci.stamp
    COMMAND ${HALVANE_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${_hv_stamps}/npm-ci.stamp
    WORKING_DIRECTORY ${_hv_ui}
    DEPENDS ${_hv_ui}/package.json ${_hv_ui}/package-lock.json
    COMMENT "Installing the front end's packages" VERBATIM)
  include(${CMAKE_CURRENT_LIST_DIR}/page.cmake)
  set(HALVANE_PAGE_SOURCES ${_hv_stamps}/npm-ci.stamp ${_hv_ui_sources})
  set(HALVANE_PAGE_STAMP ${_hv_stamps}/build.stamp)
  halvane_page_build(STAMP ${HALVANE_PAGE_STAMP} OUT_DIR ${HALVANE_PAGE_ROOT}
    SITE_DOMAIN ${HALVANE_SITE_DOMAIN} AVATAR_HOST ${HALVANE_AVATAR_HOST}
    DEPENDS ${HALVANE_PAGE_SOURCES})
  set(_hv_page_deps ${HALVANE_PAGE_STAMP})
else()
  set(HALVANE_PAGE_ROOT ${CMAKE_SOURCE_DIR}/tests/fixtures/page)
  file(GLOB_RECURSE _hv_page_deps CONFIGURE_DEPENDS ${HALVANE_PAGE_ROOT}/*)
endif()

set(_hv_icon ${HALVANE_APP_ICON})
if(NOT _hv_icon)
  set(_hv_icon ${HALVANE_PAGE_ROOT}/brand/mark.png)
elseif(EXISTS ${_hv_icon})
  list(APPEND _hv_page_deps ${_hv_icon})
endif()

set(HALVANE_EMBEDDED_PAGE ${CMAKE_BINARY_DIR}/generated/embedded_page.cpp)
add_custom_command(OUTPUT ${HALVANE_EMBEDDED_PAGE}
  COMMAND halvane_embed --root ${HALVANE_PAGE_ROOT} --out ${HALVANE_EMBEDDED_PAGE}
          --hashes ${HALVANE_PAGE_ROOT}/csp-theme-hash.txt --icon ${_hv_icon}
  DEPENDS halvane_embed ${_hv_page_deps}
  COMMENT "Embedding the page files from ${HALVANE_PAGE_ROOT}" VERBATIM)
