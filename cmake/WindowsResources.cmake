# The Windows programs' resources: one icon drawn from src/resources/nxr300.svg
# at build time, and per program a resource script with that icon, the
# version information and the application manifest
# (src/resources/windows/program.rc.in, nxr300.manifest.in).
#
#   nxr_windows_resources(<target> "<description>")
#
# The icon: the host's nxr300-render-icon draws the SVG at each size Windows
# asks an icon for (16 to 48 in lists and menus, 256 for large views and
# "Apps & features"), icoutils' icotool packs them into one .ico, the 256
# picture as PNG as Windows Vista and later read it.

enable_language(RC)
find_program(NXR_ICOTOOL icotool REQUIRED)

set(NXR_RC_PRODUCT "NXR300 Config")
set(NXR_RC_COMPANY "VELTA")
set(NXR_RC_COPYRIGHT "Copyright 2026 VELTA NXR300 tool maintainers")
set(NXR_WINDOWS_ICON_SIZES 16 20 24 32 40 48 64 128 256)
# Stored as PNG inside the .ico (the others as bitmaps, for Windows 7's lists).
set(NXR_WINDOWS_ICON_PNG_SIZE 256)

set(_dir ${CMAKE_BINARY_DIR}/windows-resources)
set(NXR_WINDOWS_ICON ${_dir}/nxr300.ico)
set(_pngs)
set(_args)
foreach(_side IN LISTS NXR_WINDOWS_ICON_SIZES)
  set(_png ${_dir}/icon-${_side}.png)
  add_custom_command(OUTPUT ${_png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${NXR_HOST_RENDER_ICON} ${PROJECT_SOURCE_DIR}/src/resources/nxr300.svg ${_png} ${_side}
      DEPENDS ${PROJECT_SOURCE_DIR}/src/resources/nxr300.svg ${NXR_HOST_RENDER_ICON}
      VERBATIM)
  list(APPEND _pngs ${_png})
  if(_side EQUAL NXR_WINDOWS_ICON_PNG_SIZE)
    list(APPEND _args --raw=${_png})
  else()
    list(APPEND _args ${_png})
  endif()
endforeach()
add_custom_command(OUTPUT ${NXR_WINDOWS_ICON}
    COMMAND ${NXR_ICOTOOL} --create --output=${NXR_WINDOWS_ICON} ${_args}
    DEPENDS ${_pngs}
    COMMENT "Packing the Windows icon"
    VERBATIM)
add_custom_target(nxr_windows_icon DEPENDS ${NXR_WINDOWS_ICON})

function(nxr_windows_resources target description)
  set(NXR_RC_INTERNAL_NAME ${target})
  set(NXR_RC_DESCRIPTION "${description}")
  set(NXR_RC_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(NXR_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(NXR_RC_ICON ${NXR_WINDOWS_ICON})
  set(_dir ${CMAKE_BINARY_DIR}/windows-resources)
  set(NXR_RC_MANIFEST ${_dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/src/resources/windows/nxr300.manifest.in ${NXR_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/src/resources/windows/program.rc.in ${_dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${_dir}/${target}.rc)
  # windres reads the icon and the manifest; Ninja learns of neither by itself.
  set_source_files_properties(${_dir}/${target}.rc PROPERTIES
      OBJECT_DEPENDS "${NXR_WINDOWS_ICON};${NXR_RC_MANIFEST}")
  add_dependencies(${target} nxr_windows_icon)
endfunction()
