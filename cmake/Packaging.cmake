# The Debian package (make package) and what it carries beside the install
# rules of the programs: the manual pages, the software-centre entry, the
# copyright file and the changelog; and the package's checks (tests
# package_build and package_contents, and make package-check with lintian).
#
# A program installed into bin/ is named in NXR_PROGRAMS and has its manual
# page in docs/man/<program>.1.scd; its own CMakeLists.txt installs it. The
# simulated reader is one of them, for trying the tool and scripts without a
# reader; its --version sets the simulated firmware's text, so it is named in
# NXR_UNVERSIONED too. nxr300's shell completion (bash and zsh) comes from
# packaging/completion/.

set(NXR_PROGRAMS nxr300-config nxr300 nxr300-sim)
set(NXR_UNVERSIONED nxr300-sim)

set(NXR_MAINTAINER "VELTA NXR300 tool maintainers <nxr300-config@velta.example>")
get_directory_property(NXR_DESKTOP_ID DIRECTORY src/ui DEFINITION NXR_DESKTOP_ID)
set(NXR_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")

# Files and folders get the usual modes whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- The release: the newest entry of packaging/changelog -------------------
# Its version must be the project's; its date is the release date of the
# software-centre entry and the date of the manual pages.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog NXR_CHANGELOG_LINES)
list(GET NXR_CHANGELOG_LINES 0 _head)
if(NOT _head MATCHES "^${PROJECT_NAME} \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog: the first line names no version of ${PROJECT_NAME}")
endif()
set(NXR_RELEASE_VERSION ${CMAKE_MATCH_1})
foreach(_line IN LISTS NXR_CHANGELOG_LINES)
  if(_line MATCHES "^ -- .*>  (.+)$")
    set(_date ${CMAKE_MATCH_1})
    break()
  endif()
endforeach()
execute_process(COMMAND date -u -d "${_date}" +%s
                OUTPUT_VARIABLE NXR_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR NXR_RELEASE_EPOCH STREQUAL "")
  message(FATAL_ERROR "packaging/changelog: cannot read the date of the newest entry")
endif()
execute_process(COMMAND date -u -d "@${NXR_RELEASE_EPOCH}" +%Y-%m-%d
                OUTPUT_VARIABLE NXR_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT NXR_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  message(WARNING "packaging/changelog: the newest entry is ${NXR_RELEASE_VERSION}, "
                  "the project is ${PROJECT_VERSION}: add an entry for this version")
endif()

# --- Manual pages: scdoc sources, compressed roff ---------------------------
find_program(SCDOC_EXECUTABLE scdoc)
if(NOT SCDOC_EXECUTABLE)
  message(FATAL_ERROR "scdoc not found; it turns the manual pages into roff. "
                      "Install it with scripts/install-deps.sh (Debian package scdoc).")
endif()
set(_man_pages)
foreach(_program IN LISTS NXR_PROGRAMS)
  set(_source ${CMAKE_BINARY_DIR}/man/${_program}.1.scd)
  set(_page ${CMAKE_BINARY_DIR}/man/${_program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${_program}.1.scd ${_source} @ONLY)
  add_custom_command(OUTPUT ${_page}.gz
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${NXR_RELEASE_EPOCH}
              sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC_EXECUTABLE} ${_source} ${_page}
      COMMAND gzip -9 -n -k -f ${_page}
      DEPENDS ${_source}
      COMMENT "Writing the manual page ${_program}(1)"
      VERBATIM)
  list(APPEND _man_pages ${_page}.gz)
endforeach()
add_custom_target(man-pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- Shell completion of nxr300 -----------------------------------------------
# Where bash-completion and zsh look for a command's completion.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/nxr300.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME nxr300)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion/_nxr300
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# --- Software-centre entry, copyright, changelog ----------------------------
set(_metainfo ${CMAKE_BINARY_DIR}/packaging/${NXR_DESKTOP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${NXR_DESKTOP_ID}.metainfo.xml.in ${_metainfo} @ONLY)
install(FILES ${_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
    COMMAND sh -c "gzip -9 -n < \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/packaging/changelog ${_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)
add_custom_target(package-changelog ALL DEPENDS ${_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})

# --- The Debian package -------------------------------------------------------
# The programs resolve their symbols at start, so that the whole global offset
# table is read-only (relro is the linker's default here).
foreach(_program IN LISTS NXR_PROGRAMS)
  target_link_options(${_program} PRIVATE LINKER:-z,now)
endforeach()
execute_process(COMMAND dpkg --print-architecture
                OUTPUT_VARIABLE NXR_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
# A package is built for the release it is built on (its library dependencies
# are that release's), so its version names the release: 3.20.1~deb12 on
# Debian 12, 3.20.1~deb13 on Debian 13, 3.20.1~ubuntu24.04 on Ubuntu 24.04.
# The tilde sorts the release builds of one version below the bare version and
# in release order among themselves, so an upgrade of the system (deb12 to
# deb13) upgrades the package too, and any later version supersedes both.
set(_release_tag "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release _os_release REGEX "^(ID|VERSION_ID)=")
  set(_os_id "")
  set(_os_version "")
  foreach(_line IN LISTS _os_release)
    if(_line MATCHES "^ID=\"?([a-z0-9]+)\"?$")
      set(_os_id ${CMAKE_MATCH_1})
    elseif(_line MATCHES "^VERSION_ID=\"?([0-9.]+)\"?$")
      set(_os_version ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(_os_id STREQUAL "debian" AND _os_version MATCHES "^[0-9]+$")
    set(_release_tag "deb${_os_version}")
  elseif(_os_id AND _os_version)
    set(_release_tag "${_os_id}${_os_version}")
  endif()
endif()
set(NXR_DEB_RELEASE_TAG "${_release_tag}" CACHE STRING
    "Release the package is built for, appended to its version after a tilde (empty: none)")
if(NXR_DEB_RELEASE_TAG STREQUAL "")
  set(NXR_DEB_VERSION ${PROJECT_VERSION})
else()
  set(NXR_DEB_VERSION "${PROJECT_VERSION}~${NXR_DEB_RELEASE_TAG}")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "VELTA NXR300 tool maintainers")
set(CPACK_PACKAGE_CONTACT "${NXR_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${NXR_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${NXR_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NXR_HOMEPAGE}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries come from dpkg-shlibdeps; the font is for the Chinese captions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for the VELTA NXR300 RFID card reader")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"nxr300-config finds a VELTA NXR300 card reader on one of the serial ports
COM1 to COM16 and shows its serial number, ID, firmware version and output
mode. It sets the reader ID (1 to 99), the line setting (4800 to 115200
baud, no or even parity) and the output mode (Wiegand 26, 34 or 42 bits, or
RS485 24, 32 or 40 bits), restores the factory settings, and shows the
number of each card held to the reader.

The window speaks English, simplified Chinese and traditional Chinese.

nxr300 runs the same operations from the command line, for scripts and for
machines without a desktop, with exit codes and JSON output, and completes
its commands, options and ports in bash and zsh. nxr300-sim plays a reader
on a pseudo-terminal, to try the tool without one.")
include(CPack)

# --- Checks -------------------------------------------------------------------
# packaging/check-package.sh reads what to expect from this file.
list(JOIN NXR_PROGRAMS " " _programs)
set(NXR_DEB_FILE ${PROJECT_NAME}_${NXR_DEB_VERSION}_${NXR_DEB_ARCH}.deb)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package.env CONTENT
"NXR_PACKAGE='${PROJECT_NAME}'
NXR_VERSION='${PROJECT_VERSION}'
NXR_DEB_VERSION='${NXR_DEB_VERSION}'
NXR_DEB='${CMAKE_BINARY_DIR}/${NXR_DEB_FILE}'
NXR_DESKTOP_ID='${NXR_DESKTOP_ID}'
NXR_PROGRAMS='${_programs}'
NXR_UNVERSIONED='${NXR_UNVERSIONED}'
")
if(NXR_BUILD_TESTS)
  # The package built into a folder of its own, so that it does not meet
  # make package; then its contents checked. Alone, because stripping and
  # compressing would disturb the timing tests beside them.
  set(_out ${CMAKE_BINARY_DIR}/package-test)
  add_test(NAME package_build
           COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${_out})
  set_tests_properties(package_build PROPERTIES FIXTURES_SETUP deb_package RUN_SERIAL ON)
  add_test(NAME package_contents
           COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/check-package.sh ${CMAKE_BINARY_DIR} ${_out}/${NXR_DEB_FILE})
  set_tests_properties(package_contents PROPERTIES FIXTURES_REQUIRED deb_package RUN_SERIAL ON)
endif()
