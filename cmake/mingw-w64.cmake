# Cross-compiling for 64-bit Windows with MinGW-w64 (the posix-threads flavour, so std::thread
# and std::mutex work), linked statically so the executables need no DLLs beside them.
# Executables built here run through wine64 wherever CMake or CTest needs to run them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVANE_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${HALVANE_MINGW_PREFIX}-gcc-posix ${HALVANE_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${HALVANE_MINGW_PREFIX}-g++-posix ${HALVANE_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${HALVANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HALVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(HALVANE_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT HALVANE_WINE64)
  find_program(HALVANE_WINE64 NAMES wine64 wine)
endif()
if(HALVANE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HALVANE_WINE64})
endif()
