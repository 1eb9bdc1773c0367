# Read by cpack once per generator: the installer and the zip take their own names.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-setup")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-windows-x64")
  # The zip opens to one folder, which runs where it is unpacked.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

# Signing, when SIGN_PFX and SIGN_PASS_FILE are in the environment
# (scripts/windows/sign.sh). The programs were signed when installed
# (cmake/PackagingWindows.cmake); here the installer and its uninstaller.
# NSIS makes the uninstaller while it builds the installer and packs it in:
# !uninstfinalize signs it at that moment, before it is packed, and
# !finalize signs the installer once written, all in the one makensis run
# CPack makes. (The other way, a first installer built only to write out its
# uninstaller, run, and a second build taking the signed copy, needs a
# second makensis pass CPack has no hook for, and Windows code run at build
# time.)
if(CPACK_GENERATOR STREQUAL "NSIS" AND DEFINED ENV{SIGN_PFX} AND NOT "$ENV{SIGN_PFX}" STREQUAL "")
  set(_sign "bash \"${CPACK_NXR_SIGN_SCRIPT}\" \"%1\"")
  string(APPEND CPACK_NSIS_DEFINES "\n  !uninstfinalize '${_sign}' = 0\n  !finalize '${_sign}' = 0")
endif()
