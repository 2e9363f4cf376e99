# The desktop shell (GTK + WebKit) and the halvane executable.
include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

file(GLOB HALVANE_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(halvane src/main.cpp)
if(HALVANE_SHELL_SOURCES)
  # The shell's code is compiled once and archived with a page: the product's in halvane_shell.
  add_library(halvane_shell_code OBJECT ${HALVANE_SHELL_SOURCES})
  target_link_libraries(halvane_shell_code PUBLIC halvane_lib PkgConfig::GTK PkgConfig::WEBKIT)
  add_library(halvane_shell STATIC $<TARGET_OBJECTS:halvane_shell_code> ${HALVANE_EMBEDDED_PAGE})
  target_link_libraries(halvane_shell PUBLIC halvane_lib PkgConfig::GTK PkgConfig::WEBKIT)
  # run() in halvane_lib calls into the shell, and the shell into halvane_lib: link the two as one
  # group so each archive sees the other's symbols.
  target_link_libraries(halvane PRIVATE "$<LINK_GROUP:RESCAN,halvane_lib,halvane_shell>")
else()
  target_link_libraries(halvane PRIVATE halvane_lib)
endif()

# The shell tests start this as a real second process. It shows the small test page whatever
# page the product embeds, so the process tests know what the page does (it counts its starts
# in its storage, reports its form) in every build.
if(HALVANE_BUILD_TESTS AND HALVANE_SHELL_SOURCES)
  set(_hv_test_page ${CMAKE_SOURCE_DIR}/tests/fixtures/page)
  file(GLOB_RECURSE _hv_test_page_files CONFIGURE_DEPENDS ${_hv_test_page}/*)
  set(_hv_test_page_table ${CMAKE_BINARY_DIR}/generated/embedded_test_page.cpp)
  add_custom_command(OUTPUT ${_hv_test_page_table}
    COMMAND halvane_embed --root ${_hv_test_page} --out ${_hv_test_page_table}
            --hashes ${_hv_test_page}/csp-theme-hash.txt --icon ${_hv_test_page}/brand/mark.png
    DEPENDS halvane_embed ${_hv_test_page_files}
    COMMENT "Embedding the test page" VERBATIM)
  add_library(halvane_shell_test_page STATIC $<TARGET_OBJECTS:halvane_shell_code> ${_hv_test_page_table})
  target_link_libraries(halvane_shell_test_page PUBLIC halvane_lib PkgConfig::GTK PkgConfig::WEBKIT)
  add_executable(halvane_shell_probe ${CMAKE_SOURCE_DIR}/tests/shell/probe/probe_main.cpp)
  target_link_libraries(halvane_shell_probe PRIVATE halvane_shell_test_page)
  set_target_properties(halvane_shell_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/shell)
  function(_halvane_shell_probe_dependency)
    if(TARGET halvane_shell_tests)
      add_dependencies(halvane_shell_tests halvane_shell_probe)
      target_compile_definitions(halvane_shell_tests PRIVATE HALVANE_PAGE_ROOT="${HALVANE_PAGE_ROOT}")
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _halvane_shell_probe_dependency)
endif()
