# halvane-dev-service: the development stand-in for the launcher's service (127.0.0.1 only).
pkg_check_modules(DEV_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
file(GLOB HALVANE_DEV_SERVICE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/dev-service/*.cpp)
add_executable(halvane-dev-service ${HALVANE_DEV_SERVICE_SOURCES})
# The service answers for the platform of this build, as the launcher asks.
target_include_directories(halvane-dev-service PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_definitions(halvane-dev-service PRIVATE
  HALVANE_DEV_UPDATE_KEY="${CMAKE_SOURCE_DIR}/tests/fixtures/update-dev-key/private.pem")
target_link_libraries(halvane-dev-service PRIVATE
  PkgConfig::DEV_HTTPLIB nlohmann_json::nlohmann_json OpenSSL::Crypto Threads::Threads)

# The end-to-end suite starts the service, the invoke tool and the launcher as child processes.
if(TARGET halvane_e2e_tests)
  add_dependencies(halvane_e2e_tests halvane-dev-service)
  foreach(tool halvane-invoke halvane)
    if(TARGET ${tool})
      add_dependencies(halvane_e2e_tests ${tool})
    endif()
  endforeach()
  target_compile_definitions(halvane_e2e_tests PRIVATE
    HALVANE_DEV_SERVICE="$<TARGET_FILE:halvane-dev-service>"
    HALVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # The window test reads the screen of its private X server.
  pkg_check_modules(E2E_X11 REQUIRED IMPORTED_TARGET x11)
  target_link_libraries(halvane_e2e_tests PRIVATE PkgConfig::E2E_X11)
  # Without the desktop shell the program has no window to test.
  if(TARGET halvane_shell)
    target_compile_definitions(halvane_e2e_tests PRIVATE HALVANE_E2E_HAS_SHELL=1)
    # The desktop tests drive the launcher through the idle benchmark's control channel.
    add_dependencies(halvane_e2e_tests halvane_bench_idle)
    target_compile_definitions(halvane_e2e_tests PRIVATE HALVANE_DRIVEN_LAUNCHER="$<TARGET_FILE:halvane_bench_idle>")
  endif()
  # Only the real front end asks the service at start; the small test page does not.
  if(HALVANE_BUILD_UI AND EXISTS ${CMAKE_SOURCE_DIR}/ui/package.json)
    target_compile_definitions(halvane_e2e_tests PRIVATE HALVANE_E2E_REAL_PAGE=1)
  endif()
endif()
include(${CMAKE_SOURCE_DIR}/cmake/dev-game.cmake)
