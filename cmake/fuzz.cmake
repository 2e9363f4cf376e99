# libFuzzer targets (clang only): every tests/fuzz/*.cpp becomes halvane_fuzz_<name>, built
# against a library compiled with the fuzzer's coverage and ASan + UBSan. Configure a build
# folder of its own with CC=clang CXX=clang++ -DHALVANE_FUZZ=ON (scripts/fuzz.sh does).
option(HALVANE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT HALVANE_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "HALVANE_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

set(HALVANE_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
target_compile_options(halvane_lib PRIVATE -fsanitize=fuzzer-no-link ${HALVANE_FUZZ_SANITIZERS})

file(GLOB HALVANE_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
add_custom_target(halvane_fuzz)
foreach(src ${HALVANE_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(halvane_fuzz_${name} ${src})
  target_compile_options(halvane_fuzz_${name} PRIVATE -fsanitize=fuzzer ${HALVANE_FUZZ_SANITIZERS})
  target_link_options(halvane_fuzz_${name} PRIVATE -fsanitize=fuzzer ${HALVANE_FUZZ_SANITIZERS})
  target_link_libraries(halvane_fuzz_${name} PRIVATE halvane_lib)
  add_dependencies(halvane_fuzz halvane_fuzz_${name})
endforeach()
