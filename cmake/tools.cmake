# Development tools built beside the program.

# halvane-invoke: the command dispatcher driven from standard input, without a window.
add_executable(halvane-invoke tools/invoke/main.cpp tools/invoke/protocol.cpp)
target_link_libraries(halvane-invoke PRIVATE halvane_lib)
if(TARGET halvane_tools_tests)
  add_dependencies(halvane_tools_tests halvane-invoke)
endif()
