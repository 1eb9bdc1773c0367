# The Windows packages (make package-windows): an NSIS installer,
# nxr300-config-VERSION-setup.exe, with a Start-menu entry for the window,
# nxr300.exe beside it and an uninstaller; and the same folder as a portable
# zip, nxr300-config-VERSION-windows-x64.zip.
#
# The DLLs that go with the programs are not a list kept by hand: they are
# what the programs and the two plugins Qt loads at run time import, followed
# through the DLLs they import in turn (cmake/WindowsRuntime.cmake, at install
# time, from objdump's reading of each file's import table).

set(NXR_QT_PREFIX "" CACHE PATH "The Qt built for MinGW (scripts/windows/build-qt.sh)")
if(NOT NXR_QT_PREFIX)
  get_filename_component(NXR_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
endif()

# Where the MinGW runtime DLLs are (libstdc++, libgcc_s, winpthread).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_gcc_dir "${_libgcc}" DIRECTORY)
set(NXR_WINDOWS_DLL_DIRS "${NXR_QT_PREFIX}/bin" "${_gcc_dir}" "/usr/x86_64-w64-mingw32/lib")
find_program(NXR_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
# DLLs every Windows has: the ones Wine carries its own of. An import that is
# neither found in the folders above nor one of these fails the install.
find_path(NXR_WINE_SYSTEM_DLLS kernel32.dll
          PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT NXR_WINE_SYSTEM_DLLS)
  message(FATAL_ERROR "Wine's DLLs (package wine64) are needed to tell Windows' own DLLs "
                      "from those the installer must carry")
endif()

# The plugins Qt loads by name at run time: the Windows platform and the
# Windows styles. Each goes into the folder Qt looks for it in beside the program.
set(_plugins)
foreach(_plugin QWindowsIntegrationPlugin=platforms QWindowsVistaStylePlugin=styles)
  string(REPLACE "=" ";" _parts ${_plugin})
  list(GET _parts 0 _target)
  list(GET _parts 1 _folder)
  set(_target Qt6::${_target})
  if(NOT TARGET ${_target})
    message(FATAL_ERROR "The Windows Qt has no ${_target}")
  endif()
  install(FILES $<TARGET_FILE:${_target}> DESTINATION ${_folder})
  list(APPEND _plugins $<TARGET_FILE:${_target}>)
endforeach()

install(CODE "
  set(NXR_RUNTIME_FILES \"$<TARGET_FILE:nxr300-config>;$<TARGET_FILE:nxr300>;${_plugins}\")
  set(NXR_RUNTIME_DIRS \"${NXR_WINDOWS_DLL_DIRS}\")
  set(NXR_SYSTEM_DLL_DIR \"${NXR_WINE_SYSTEM_DLLS}\")
  set(NXR_OBJDUMP \"${NXR_MINGW_OBJDUMP}\")
  set(NXR_STRIP \"${CMAKE_STRIP}\")
  set(NXR_RUNTIME_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/WindowsRuntime.cmake\")
")

# The licences: the program's own in plain words (also the installer's
# licence page), and the texts and notices of everything else the package
# carries, from the Debian packages the build takes it from: Qt (qt6-base's
# source, see scripts/windows/build-qt.sh --describe), the GCC runtime and
# winpthreads (MinGW-w64's packages, found by the DLLs the programs use).
set(NXR_LICENCE_FILE ${PROJECT_SOURCE_DIR}/packaging/windows/LICENCE.txt)
install(FILES ${NXR_LICENCE_FILE} DESTINATION .)
function(NxrDebianCopyright file out)
  execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE _owner
                  RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE ":.*" "" _package "${_owner}")
  set(_copyright /usr/share/doc/${_package}/copyright)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${_copyright})
    message(FATAL_ERROR "No Debian copyright file for ${file}: the package carries it "
                        "and must carry its licence")
  endif()
  set(${out} ${_copyright} PARENT_SCOPE)
endfunction()
set(_licences ${CMAKE_BINARY_DIR}/licences)
set(_common /usr/share/common-licenses)
foreach(_text LGPL-3 GPL-3 GPL-2)
  if(NOT EXISTS ${_common}/${_text})
    message(FATAL_ERROR "${_common}/${_text} is missing (package base-files)")
  endif()
endforeach()
file(MAKE_DIRECTORY ${_licences}/Qt)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/build-qt.sh --describe
                OUTPUT_FILE ${_licences}/Qt/SOURCE.txt RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "scripts/windows/build-qt.sh --describe failed")
endif()
NxrDebianCopyright(/usr/share/doc/qt6-base-dev/copyright _qt_copyright)
NxrDebianCopyright(${_gcc_dir}/libstdc++-6.dll _gcc_copyright)
NxrDebianCopyright(/usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll _mingw_copyright)
install(FILES ${_licences}/Qt/SOURCE.txt DESTINATION licences/Qt)
install(FILES ${_qt_copyright} DESTINATION licences/Qt RENAME copyright.txt)
install(FILES ${_common}/LGPL-3 DESTINATION licences/Qt RENAME LGPL-3.txt)
install(FILES ${_common}/GPL-3 DESTINATION licences/Qt RENAME GPL-3.txt)
install(FILES ${_common}/GPL-2 DESTINATION licences/Qt RENAME GPL-2.txt)
install(FILES ${_gcc_copyright} DESTINATION licences/GCC-runtime RENAME copyright.txt)
install(FILES ${_common}/GPL-3 DESTINATION licences/GCC-runtime RENAME GPL-3.txt)
install(FILES ${_mingw_copyright} DESTINATION licences/winpthreads RENAME copyright.txt)

# Signing (make package-windows SIGN_PFX=... SIGN_PASS_FILE=...): the
# programs here, after they were installed and stripped (signing comes
# last: stripping a signed file breaks its signature), the installer and its
# uninstaller in cmake/CPackWindows.cmake. The certificate and its password
# come from the environment at packaging time and are never kept in the
# build folder's cache.
install(CODE "
  execute_process(COMMAND bash \"${PROJECT_SOURCE_DIR}/scripts/windows/sign.sh\" --check
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR \"Signing was asked for but cannot be done (see above)\")
  endif()
  foreach(_program nxr300-config.exe nxr300.exe)
    execute_process(COMMAND bash \"${PROJECT_SOURCE_DIR}/scripts/windows/sign.sh\"
                            \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${_program}\"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR \"Signing \${_program} failed\")
    endif()
  endforeach()
")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "VELTA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "NXR300 Config")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "nxr300-config")
# The Start-menu entry: the window.
set(CPACK_PACKAGE_EXECUTABLES "nxr300-config;NXR300 Config")
set(CPACK_RESOURCE_FILE_LICENSE ${NXR_LICENCE_FILE})
# The installer's own script (cmake/nsis/NSIS.template.in): the choice of
# this user or all users, the PATH, the upgrade, the uninstaller's cleaning.
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/nsis)
set(CPACK_NSIS_DISPLAY_NAME "NXR300 Config ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "NXR300 Config")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_INSTALLED_ICON_NAME "nxr300-config.exe")
set(CPACK_NSIS_URL_INFO_ABOUT "${PROJECT_HOMEPAGE_URL}")
set(CPACK_NSIS_MUI_ICON "${NXR_WINDOWS_ICON}")
set(CPACK_NSIS_MUI_UNIICON "${NXR_WINDOWS_ICON}")
set(CPACK_NXR_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(CPACK_NXR_COPYRIGHT "${NXR_RC_COPYRIGHT}")
set(CPACK_NXR_SIGN_SCRIPT "${PROJECT_SOURCE_DIR}/scripts/windows/sign.sh")
# A 64-bit installer (Debian's nsis carries the amd64 stubs): it runs where
# the programs run, Wine's 64-bit-only prefixes included.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_STRIP_FILES ON)
# The installer and the zip are named each its own way (cmake/CPackWindows.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackWindows.cmake)
include(CPack)
