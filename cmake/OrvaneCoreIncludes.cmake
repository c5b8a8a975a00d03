# The portable core builds on any OS: it stands on no OS package, and none of
# its files includes an OS header. Two checks hold it there:
#  - at configure time, the core's targets link nothing beyond ORVANE_CORE_LINKS
#    (a pkg-config target of a backend's package would add its include folders);
#  - the CTest core_includes_are_portable reads every core file's #include <...>
#    lines, which must name a standard C++ header or one of the core's packages
#    (system headers such as <pthread.h> or <windows.h> are in every include
#    path, so only reading the files catches them).
# Run as a script (-P) with ORVANE_CORE_FILES (a file listing them), it is that test.

# The headers a core file may include beside the standard C++ library's.
set(ORVANE_CORE_INCLUDE_PREFIXES "nlohmann/" "openssl/" "unicode/" "uuid/")

if(CMAKE_SCRIPT_MODE_FILE)
  file(STRINGS "${ORVANE_CORE_FILES}" _orv_files)
  set(_orv_offenders "")
  foreach(_orv_file IN LISTS _orv_files)
    file(STRINGS "${_orv_file}" _orv_lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(_orv_line IN LISTS _orv_lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*" "\\1" _orv_header "${_orv_line}")
      # A standard C++ header has neither a folder nor an extension (<string>, <cstdio>).
      if(_orv_header MATCHES "^[a-z_]+$")
        continue()
      endif()
      set(_orv_allowed FALSE)
      foreach(_orv_prefix IN LISTS ORVANE_CORE_INCLUDE_PREFIXES)
        string(FIND "${_orv_header}" "${_orv_prefix}" _orv_at)
        if(_orv_at EQUAL 0)
          set(_orv_allowed TRUE)
        endif()
      endforeach()
      if(NOT _orv_allowed)
        list(APPEND _orv_offenders "${_orv_file}: <${_orv_header}>")
      endif()
    endforeach()
  endforeach()
  if(_orv_offenders)
    list(JOIN _orv_offenders "\n  " _orv_list)
    message(FATAL_ERROR "OS headers in the portable core (move them behind the platform seam):\n  ${_orv_list}")
  endif()
  list(LENGTH _orv_files _orv_count)
  message(STATUS "${_orv_count} core files include no OS header")
  return()
endif()

foreach(_orv_target orvane_core orvane_core_text)
  get_target_property(_orv_links ${_orv_target} LINK_LIBRARIES)
  foreach(_orv_link IN LISTS _orv_links)
    # (Links made from another folder come between "::@(folder)" and "::@" marks.)
    if(_orv_link MATCHES "^::@")
      continue()
    endif()
    # Our own sibling object library, or a package the core may stand on.
    if(NOT _orv_link IN_LIST ORVANE_CORE_LINKS AND NOT _orv_link STREQUAL "orvane_core_text")
      message(FATAL_ERROR "${_orv_target} links ${_orv_link}: the portable core stands on no OS package")
    endif()
  endforeach()
  get_target_property(_orv_dirs ${_orv_target} INCLUDE_DIRECTORIES)
  foreach(_orv_dir IN LISTS _orv_dirs)
    if(NOT _orv_dir MATCHES "^(\\$<BUILD_INTERFACE:)?${PROJECT_SOURCE_DIR}(/include)?>?$")
      message(FATAL_ERROR "${_orv_target} has the include folder ${_orv_dir}: the core sees only its own")
    endif()
  endforeach()
endforeach()

if(ORVANE_BUILD_TESTS)
  # The core's sources and the headers beside them (not its tests, which may use GoogleTest).
  set(_orv_core_files "")
  foreach(_orv_target orvane_core orvane_core_text)
    get_target_property(_orv_sources ${_orv_target} SOURCES)
    foreach(_orv_source IN LISTS _orv_sources)
      if(_orv_source MATCHES "^\\$<")
        continue()
      endif()
      list(APPEND _orv_core_files "${_orv_source}")
    endforeach()
  endforeach()
  file(GLOB _orv_core_headers
    ${PROJECT_SOURCE_DIR}/engine/*.h ${PROJECT_SOURCE_DIR}/service/*.h ${PROJECT_SOURCE_DIR}/logging/*.h
    ${PROJECT_SOURCE_DIR}/identity/*.h ${PROJECT_SOURCE_DIR}/util/*.h ${PROJECT_SOURCE_DIR}/platform/*.h
    ${PROJECT_SOURCE_DIR}/include/orvane/*.h)
  list(FILTER _orv_core_headers EXCLUDE REGEX "(Test|Contract|Cases)[A-Za-z]*\\.h$")
  list(APPEND _orv_core_files ${_orv_core_headers})
  list(JOIN _orv_core_files "\n" _orv_core_text)
  file(WRITE "${PROJECT_BINARY_DIR}/orvane-core-files.txt" "${_orv_core_text}\n")
  add_test(NAME core_includes_are_portable
    COMMAND ${CMAKE_COMMAND} "-DORVANE_CORE_FILES=${PROJECT_BINARY_DIR}/orvane-core-files.txt"
            -P ${CMAKE_CURRENT_LIST_FILE})
endif()
