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

install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME COPYRIGHT.txt)

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "VELTA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "NXR300 Config")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "nxr300-config")
# The Start-menu entry: the window.
set(CPACK_PACKAGE_EXECUTABLES "nxr300-config;NXR300 Config")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/copyright)
set(CPACK_NSIS_DISPLAY_NAME "NXR300 Config ${PROJECT_VERSION}")
set(CPACK_NSIS_PACKAGE_NAME "NXR300 Config")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ".")
set(CPACK_NSIS_INSTALLED_ICON_NAME "nxr300-config.exe")
set(CPACK_NSIS_URL_INFO_ABOUT "${PROJECT_HOMEPAGE_URL}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# 64-bit programs under "Program Files", not "Program Files (x86)".
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# A 64-bit installer (Debian's nsis carries the amd64 stubs): it runs where
# the programs run, Wine's 64-bit-only prefixes included.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_STRIP_FILES ON)
# The installer and the zip are named each its own way (cmake/CPackWindows.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackWindows.cmake)
include(CPack)
