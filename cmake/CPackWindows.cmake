# Read by cpack once per generator: the installer and the zip take their own names.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-setup")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-windows-x64")
  # The zip opens to one folder, which runs where it is unpacked.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
