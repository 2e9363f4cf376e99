# The desktop shell (GTK + WebKit) and the halvane executable.
include(${CMAKE_CURRENT_LIST_DIR}/embed.cmake)

file(GLOB HALVANE_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(halvane src/main.cpp)
if(HALVANE_SHELL_SOURCES)
  add_library(halvane_shell STATIC ${HALVANE_SHELL_SOURCES} ${HALVANE_EMBEDDED_PAGE})
  target_link_libraries(halvane_shell PUBLIC halvane_lib PkgConfig::GTK PkgConfig::WEBKIT)
  # run() in halvane_lib calls into the shell, and the shell into halvane_lib: link the two as one
  # group so each archive sees the other's symbols.
  target_link_libraries(halvane PRIVATE "$<LINK_GROUP:RESCAN,halvane_lib,halvane_shell>")
else()
  target_link_libraries(halvane PRIVATE halvane_lib)
endif()

# The shell tests start this as a real second process.
if(HALVANE_BUILD_TESTS AND HALVANE_SHELL_SOURCES)
  add_executable(halvane_shell_probe ${CMAKE_SOURCE_DIR}/tests/shell/probe/probe_main.cpp)
  target_link_libraries(halvane_shell_probe PRIVATE halvane_shell)
  set_target_properties(halvane_shell_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/shell)
  function(_halvane_shell_probe_dependency)
    if(TARGET halvane_shell_tests)
      add_dependencies(halvane_shell_tests halvane_shell_probe)
      target_compile_definitions(halvane_shell_tests PRIVATE HALVANE_PAGE_ROOT="${HALVANE_PAGE_ROOT}")
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _halvane_shell_probe_dependency)
endif()
