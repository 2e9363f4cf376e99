# The front end's build with npm. The page gets the site and avatar hosts from the same cache
# variables the shell is compiled with, so one setting serves the page's links and images and the
# shell's link check and content-security policy.

# halvane_page_build(STAMP <file> OUT_DIR <dir> SITE_DOMAIN <host> AVATAR_HOST <host> DEPENDS ...)
# adds the command that builds the page into OUT_DIR and touches STAMP.
function(halvane_page_build)
  cmake_parse_arguments(PAGE "" "STAMP;OUT_DIR;SITE_DOMAIN;AVATAR_HOST" "DEPENDS" ${ARGN})
  set(env VITE_SITE_DOMAIN=${PAGE_SITE_DOMAIN} VITE_AVATAR_HOST=${PAGE_AVATAR_HOST}
      HALVANE_PAGE_OUT=${PAGE_OUT_DIR})
  # Rewritten only when a value changes, so a new host rebuilds the page and nothing else does.
  set(settings ${PAGE_STAMP}.hosts)
  file(CONFIGURE OUTPUT ${settings} CONTENT "${env}\n")
  add_custom_command(OUTPUT ${PAGE_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${HALVANE_NPM} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${PAGE_STAMP}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
    DEPENDS ${settings} ${PAGE_DEPENDS}
    COMMENT "Building the front end for ${PAGE_SITE_DOMAIN}" VERBATIM)
endfunction()
