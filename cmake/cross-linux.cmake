# Cross-compiles for another Linux machine with Debian's cross compilers
# (g++-s390x-linux-gnu, g++-aarch64-linux-gnu, g++-i686-linux-gnu); the tests
# run under qemu-user with the cross C library's own loader and libraries:
#   cmake -S . -B build-cross-s390x --toolchain cmake/cross-linux.cmake -DZEV_CROSS_ARCH=s390x
# ZEV_CROSS_ARCH is s390x (big-endian, 64-bit), aarch64 or i386 (32-bit).
set(ZEV_CROSS_ARCH "" CACHE STRING "The machine to build for: s390x, aarch64 or i386")
# CMake's trial compilations read this file again, in a project of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEV_CROSS_ARCH)
if(ZEV_CROSS_ARCH STREQUAL "s390x")
  set(ZEV_CROSS_TRIPLET s390x-linux-gnu)
  set(ZEV_CROSS_QEMU qemu-s390x)
elseif(ZEV_CROSS_ARCH STREQUAL "aarch64")
  set(ZEV_CROSS_TRIPLET aarch64-linux-gnu)
  set(ZEV_CROSS_QEMU qemu-aarch64)
elseif(ZEV_CROSS_ARCH STREQUAL "i386")
  set(ZEV_CROSS_TRIPLET i686-linux-gnu)
  set(ZEV_CROSS_QEMU qemu-i386)
else()
  message(FATAL_ERROR "ZEV_CROSS_ARCH is \"${ZEV_CROSS_ARCH}\": give s390x, aarch64 or i386")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ZEV_CROSS_ARCH})

find_program(CMAKE_CXX_COMPILER NAMES ${ZEV_CROSS_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${ZEV_CROSS_TRIPLET}-gcc)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEV_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests (and ctest's listing of them) run under the emulator, which
# takes the cross C library's loader and libraries from the sysroot; 32-bit
# x86 programs run natively where the kernel runs them, through the
# sysroot's loader (qemu-i386 loses signals and children on a
# pseudo-terminal that the real kernel delivers).
set(ZEV_CROSS_LOADER /usr/${ZEV_CROSS_TRIPLET}/lib/ld-linux.so.2)
if(ZEV_CROSS_ARCH STREQUAL "i386" AND EXISTS ${ZEV_CROSS_LOADER})
  execute_process(COMMAND ${ZEV_CROSS_LOADER} --help RESULT_VARIABLE runs OUTPUT_QUIET ERROR_QUIET)
endif()
find_program(ZEV_CROSS_QEMU_PROGRAM ${ZEV_CROSS_QEMU})
if(DEFINED runs AND runs EQUAL 0)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEV_CROSS_LOADER} --library-path /usr/${ZEV_CROSS_TRIPLET}/lib)
elseif(ZEV_CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEV_CROSS_QEMU_PROGRAM} -L /usr/${ZEV_CROSS_TRIPLET})
endif()
