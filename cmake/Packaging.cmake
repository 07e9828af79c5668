# Where `cmake --install` puts things, and the packages CPack makes of them.

# Two builds of one commit must give the same bytes, so every date inside
# the manual pages and the packages is the commit's: SOURCE_DATE_EPOCH when
# the caller sets it, else the commit time, else (a source tree without git)
# the time stamp of this file.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ZEV_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE ZEV_SOURCE_DATE_EPOCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT ZEV_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CMAKE_CURRENT_LIST_FILE} ZEV_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
set(saved "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${ZEV_SOURCE_DATE_EPOCH}")
string(TIMESTAMP ZEV_MAN_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP ZEV_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved}")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The files made from these below follow them.
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE)

if(WIN32)
  # A zip to unpack anywhere: the programs, the README as a DOS text file
  # and the licence, side by side.
  install(TARGETS zevbatch zevconf RUNTIME DESTINATION .)
  file(READ ${CMAKE_SOURCE_DIR}/README.md text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/README.TXT "${text}")
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/LICENSE.TXT "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/README.TXT ${CMAKE_BINARY_DIR}/LICENSE.TXT DESTINATION .)
else()
  install(TARGETS zevbatch zevconf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME zevrak-tools)
set(CPACK_PACKAGE_VENDOR "The zevrak-tools authors")
set(CPACK_PACKAGE_CONTACT "zevrak-tools maintainers <maintainers@users.noreply.c-seed-727fe619.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "batch-file creator and configuration program for the Zevrak file scanner")
set(CPACK_PACKAGE_DESCRIPTION
"Two interactive console programs for sysops who run the Zevrak file scanner
(ZEV) from batch files. zevbatch leads you through yes/no questions with help
screens, builds one scanner command line per pass and writes it into a DOS
batch file that you name. zevconf edits the scanner's settings files
PATHS.ZEV (where ARJ, PKZIP, LHA, McAfee's Scan, Thunderbyte and F-Prot live)
and NETMAIL.ZEV (sysop name, node number, netmail directory).

Both keep the DOS text-mode dialogue screen for screen and run on today's
terminals.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

# Debian: zevrak-tools_<version>_<arch>.deb, installed under /usr.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
# The copyright file and changelog Debian wants, added to the package only:
# a plain install has the licence already.
set(ZEV_DEBIAN_DOCS ${CMAKE_BINARY_DIR}/debian)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${ZEV_DEBIAN_DOCS}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${ZEV_DEBIAN_DOCS}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake.in ${ZEV_DEBIAN_DOCS}/DebianDocs.cmake @ONLY)
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
set(ZEV_TARBALL_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${processor})
# Read by cpack itself: the package's time stamps are the commit's too.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in
               ${CMAKE_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackOptions.cmake)

find_program(ZEV_TOUCH touch)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZipTimes.cmake.in ${CMAKE_BINARY_DIR}/ZipTimes.cmake @ONLY)
if(WIN32)
  # zevrak-tools-<version>-windows-<processor>.zip, the files at its top.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${processor})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # The standalone Linux download, zevrak-tools-<version>-linux-<processor>
  # .tar.gz: one folder holding bin/, share/man/ and share/doc/ as an
  # install lays them out (CPackOptions.cmake names it). It is what a build
  # with the run-time linked in makes; a plain build makes the Debian
  # package, and either makes the other with `cpack -G`.
  if(ZEV_RUNTIME_LINKED_IN)
    set(CPACK_GENERATOR TGZ)
  else()
    set(CPACK_GENERATOR DEB)
  endif()
endif()
include(CPack)
