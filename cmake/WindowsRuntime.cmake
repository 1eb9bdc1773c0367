# At install time: the DLLs that the files in NXR_RUNTIME_FILES import, and the
# DLLs those import, found in NXR_RUNTIME_DIRS and copied to
# NXR_RUNTIME_DESTINATION. Windows' own DLLs (those in NXR_SYSTEM_DLL_DIR, and
# the api-ms-win-* sets) stay out; any other import that is not found stops
# the install, so a package never lacks a DLL its programs need. NXR_STRIP,
# when set, strips the copies.

# Install scripts run without the project's policies; IN_LIST needs them.
cmake_policy(PUSH)
cmake_policy(VERSION 3.21)

function(NxrImportsOf file out)
  execute_process(COMMAND "${NXR_OBJDUMP}" -p "${file}"
                  OUTPUT_VARIABLE _dump RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" _lines "${_dump}")
  set(_names)
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^DLL Name: " "" _name "${_line}")
    string(STRIP "${_name}" _name)
    list(APPEND _names "${_name}")
  endforeach()
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

set(_queue ${NXR_RUNTIME_FILES})
set(_seen)
set(_copied)
while(_queue)
  list(POP_FRONT _queue _file)
  NxrImportsOf("${_file}" _imports)
  foreach(_dll IN LISTS _imports)
    string(TOLOWER "${_dll}" _key)
    if(_key IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen "${_key}")
    if(_key MATCHES "^(api|ext)-ms-" OR EXISTS "${NXR_SYSTEM_DLL_DIR}/${_key}")
      continue()
    endif()
    set(_found "")
    foreach(_dir IN LISTS NXR_RUNTIME_DIRS)
      if(EXISTS "${_dir}/${_dll}")
        set(_found "${_dir}/${_dll}")
        break()
      endif()
    endforeach()
    if(NOT _found)
      message(FATAL_ERROR "${_file} imports ${_dll}, which is neither in ${NXR_RUNTIME_DIRS} "
                          "nor one of Windows' own DLLs")
    endif()
    file(INSTALL "${_found}" DESTINATION "${NXR_RUNTIME_DESTINATION}")
    # MinGW's runtime DLLs come with their debugging symbols (libstdc++ is
    # 23 MB with them, 2 MB without); the copy goes without.
    if(NXR_STRIP)
      execute_process(COMMAND "${NXR_STRIP}" --strip-unneeded "${NXR_RUNTIME_DESTINATION}/${_dll}"
                      RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "cannot strip ${NXR_RUNTIME_DESTINATION}/${_dll}")
      endif()
    endif()
    list(APPEND _copied "${_dll}")
    list(APPEND _queue "${_found}")
  endforeach()
endwhile()
list(JOIN _copied ", " _list)
message(STATUS "DLLs the programs need: ${_list}")
cmake_policy(POP)
