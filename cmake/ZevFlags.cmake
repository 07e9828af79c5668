# The flags this project's own targets are built with, as INTERFACE targets
# that each target links, never as options of the whole directory: a target
# built from another project's sources (GoogleTest in the cross build) keeps
# its own flags, and a compiler that knows no GCC flag never sees one.
#
#   zev_defaults    what every target of ours is built with: standard C++ on
#                   MSVC; no path of the source or build folder inside
#                   anything built with GCC or Clang; no link time in a
#                   MinGW program's header.
#   zev_warnings    the warning list (errors with ZEV_WARNINGS_AS_ERRORS).
#   zev_sanitizers  AddressSanitizer and UndefinedBehaviorSanitizer
#                   (ZEV_SANITIZE), or the fuzz build's instrumentation
#                   (ZEV_FUZZ). zev_platform passes it on to everything that
#                   links it, so the whole tree is instrumented alike.
#   zev_program     how the two programs themselves are linked: the code
#                   they never call left out (ZEV_GC_SECTIONS), and with
#                   the C++ run-time inside where asked (ZEV_STATIC_RUNTIME).

option(ZEV_WARNINGS_AS_ERRORS "Fail the build on any compiler warning in this project's code (CI turns it on)" OFF)
option(ZEV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZEV_FUZZ "Build the libFuzzer targets, with the whole tree instrumented (clang only)" OFF)

if(MSVC)
  set(ZEV_FLAG_STYLE msvc)  # cl and clang-cl
elseif(CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang|AppleClang)$")
  set(ZEV_FLAG_STYLE gnu)
else()
  set(ZEV_FLAG_STYLE none)
  message(STATUS "no warning or sanitizer flags known for the compiler ${CMAKE_CXX_COMPILER_ID}: built with its defaults")
endif()

add_library(zev_defaults INTERFACE)
add_library(zev_warnings INTERFACE)
add_library(zev_sanitizers INTERFACE)
add_library(zev_program INTERFACE)

if(ZEV_FLAG_STYLE STREQUAL msvc)
  # Source files are UTF-8 (the tests hold accented names); C++ exceptions only;
  # and from cl itself (clang-cl is standard already) standard name lookup,
  # preprocessor and __cplusplus.
  target_compile_options(zev_defaults INTERFACE /utf-8 /EHsc)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
    target_compile_options(zev_defaults INTERFACE /permissive- /Zc:__cplusplus /Zc:preprocessor)
  endif()
  target_compile_options(zev_warnings INTERFACE /W4)
  if(ZEV_WARNINGS_AS_ERRORS)
    target_compile_options(zev_warnings INTERFACE /WX)
  endif()
elseif(ZEV_FLAG_STYLE STREQUAL gnu)
  # Two builds of one commit in different folders give the same bytes: the
  # folders become `.` in debug information, __FILE__ and assertion texts.
  # The folder itself is mapped, not only what lies below it (a trailing
  # `/`): Ninja compiles in the top of the build folder, which is then the
  # compilation's working directory in the debug information. The build
  # folder comes last, as it may lie inside the source folder: GCC takes the
  # last map that fits, clang the longest.
  target_compile_options(zev_defaults INTERFACE
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  target_compile_options(zev_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
  if(ZEV_WARNINGS_AS_ERRORS)
    target_compile_options(zev_warnings INTERFACE -Werror)
  endif()
endif()
if(UNIX)
  # 64-bit file offsets on 32-bit systems too (glibc's i386, ARM): without
  # them open() and stat() refuse a file past 2 GiB (EOVERFLOW), and an
  # append past 4 GiB would wrap. Already so on 64-bit systems and the BSDs.
  target_compile_definitions(zev_defaults INTERFACE _FILE_OFFSET_BITS=64)
endif()
if(MINGW)
  # A Windows program's header holds the time of its link unless told not to.
  target_link_options(zev_defaults INTERFACE -Wl,--no-insert-timestamp)
endif()

# Two choices of how the programs are linked, each its own option.
#
# ZEV_STATIC_RUNTIME (OFF: what a distribution builds). A program that loads
# libstdc++, libm and libgcc_s pays for them at every start: the loader's
# ~2,000 relocations of libstdc++ against the C library, and the kernel's
# fault-around maps up to 1 MiB of each into memory however little of it is
# used. Linked in, only the used part comes along: the standalone downloads
# (the Linux tarball, the release preset) take that. A distribution does
# not: a fix to the shared run-time reaches the programs without a rebuild.
# The programs load no other C++ shared object, so one copy of the run-time
# is safe; GCC's run-time library exception allows it. Not under the
# sanitizers, whose run-times want the shared libraries, nor where the whole
# program is static already (MinGW's toolchain file) or the linker is
# another one (Apple's ld64).
#
# ZEV_GC_SECTIONS (ON). Every object split by function and datum, and the
# linker drops each one no one calls: smaller programs whichever run-time
# they use.
set(ZEV_RUNTIME_LINKED_IN OFF)
option(ZEV_STATIC_RUNTIME "Link the C++ run-time (libstdc++, libgcc) into the two programs (GCC or Clang on Unix)" OFF)
option(ZEV_GC_SECTIONS "Drop the code and data the programs never use at the link (GCC or Clang, not on Apple)" ON)
set(ZEV_LINK_CHOICES_APPLY OFF)
if(ZEV_FLAG_STYLE STREQUAL gnu AND UNIX AND NOT APPLE AND NOT ZEV_SANITIZE AND NOT ZEV_FUZZ)
  set(ZEV_LINK_CHOICES_APPLY ON)
  include(CheckLinkerFlag)
endif()
if(ZEV_STATIC_RUNTIME AND ZEV_LINK_CHOICES_APPLY)
  check_linker_flag(CXX -static-libstdc++ ZEV_HAVE_STATIC_LIBSTDCXX)
  check_linker_flag(CXX -static-libgcc ZEV_HAVE_STATIC_LIBGCC)
  if(ZEV_HAVE_STATIC_LIBSTDCXX AND ZEV_HAVE_STATIC_LIBGCC)
    target_link_options(zev_program INTERFACE -static-libstdc++ -static-libgcc)
    set(ZEV_RUNTIME_LINKED_IN ON)
  else()
    message(STATUS "no static C++ run-time to link (libstdc++.a): the programs load the shared one")
  endif()
endif()
if(ZEV_GC_SECTIONS AND ZEV_LINK_CHOICES_APPLY)
  check_linker_flag(CXX LINKER:--gc-sections ZEV_HAVE_GC_SECTIONS)
  if(ZEV_HAVE_GC_SECTIONS)
    target_compile_options(zev_defaults INTERFACE -ffunction-sections -fdata-sections)
    target_link_options(zev_program INTERFACE LINKER:--gc-sections)
  endif()
endif()

if(ZEV_FUZZ AND ZEV_SANITIZE)
  message(FATAL_ERROR "ZEV_FUZZ and ZEV_SANITIZE are two builds: the fuzz build has AddressSanitizer and UndefinedBehaviorSanitizer already; turn one of them off")
endif()
if(ZEV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(Clang|AppleClang)$" OR MSVC)
    message(FATAL_ERROR "ZEV_FUZZ needs clang with libFuzzer, and ${CMAKE_CXX_COMPILER} is ${CMAKE_CXX_COMPILER_ID}: configure a fresh build folder with CXX=clang++ (or cmake --preset fuzz)")
  endif()
  # Every library the harnesses drive is instrumented for coverage, so that
  # the fuzzer sees the code under test; the harness programs alone link
  # libFuzzer's main (tests/fuzz).
  target_compile_options(zev_sanitizers INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(zev_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(ZEV_SANITIZE)
  if(ZEV_FLAG_STYLE STREQUAL gnu)
    target_compile_options(zev_sanitizers INTERFACE -fsanitize=address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(zev_sanitizers INTERFACE -fsanitize=address,undefined)
  elseif(ZEV_FLAG_STYLE STREQUAL msvc)
    message(STATUS "MSVC has no UndefinedBehaviorSanitizer: ZEV_SANITIZE builds with AddressSanitizer only")
    target_compile_options(zev_sanitizers INTERFACE /fsanitize=address)
    # cl refuses its run-time checks beside AddressSanitizer, and the Debug
    # flags CMake starts from hold them.
    foreach(flags CMAKE_CXX_FLAGS_DEBUG CMAKE_CXX_FLAGS_RELWITHDEBINFO)
      string(REGEX REPLACE "[/-]RTC[1csu]+" "" ${flags} "${${flags}}")
    endforeach()
  else()
    message(FATAL_ERROR "ZEV_SANITIZE: no sanitizer flags known for the compiler ${CMAKE_CXX_COMPILER_ID}")
  endif()
endif()
