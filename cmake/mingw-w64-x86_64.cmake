# Cross-compiles both programs for 64-bit Windows with Debian's mingw-w64 g++
# (12 or later):
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# The .exe files link libgcc, libstdc++ and the threads library statically, so
# they run on a Windows machine (or under Wine) with nothing else installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEV_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model gives std::thread and friends in g++ 12; the win32
# one does not before g++ 13.
find_program(CMAKE_CXX_COMPILER NAMES ${ZEV_MINGW_TRIPLET}-g++-posix ${ZEV_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${ZEV_MINGW_TRIPLET}-gcc-posix ${ZEV_MINGW_TRIPLET}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${ZEV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release build is what a user downloads: no symbols in it.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
