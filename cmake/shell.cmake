# The desktop shell (GTK + WebKit) and the halvane executable.
file(GLOB HALVANE_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(halvane src/main.cpp)
if(HALVANE_SHELL_SOURCES)
  add_library(halvane_shell STATIC ${HALVANE_SHELL_SOURCES})
  target_link_libraries(halvane_shell PUBLIC halvane_lib PkgConfig::GTK PkgConfig::WEBKIT)
  target_link_libraries(halvane PRIVATE halvane_shell)
endif()
target_link_libraries(halvane PRIVATE halvane_lib)
