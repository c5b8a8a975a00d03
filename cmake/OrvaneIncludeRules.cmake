# The include rules of the tree's folders: which of the tree's own files the
# #include "..." lines of a folder's files may not name. They keep the layers
# pointing down (the engine over service, logging and identity, over the
# platform seam and its backends) and the product free of test code.
#
# One table for the whole tree, rather than a file in each folder: the rules
# are few, most of them span several folders, and one look shows the whole
# layering. Each rule is its own CTest, include_rule.<name>, which lists every
# stray include it finds; include_rule.<name>.catches_a_stray runs the same
# rule over the fixture tree in tests/includerules, where each stray line is
# marked "// breaks: <name>", and passes only when it finds exactly those.
#
# A rule:
#   orvane_include_rule(<name>
#     FOLDERS <folder>...  folders of the tree, searched with their subfolders;
#                          "platform/*" stands for each backend's folder
#     DENY <prefix>...     what may not be included: paths under the root
#     [EXEMPT <regex>])    files the rule does not apply to (by file name)
#
# An include names a file as the compiler finds it: beside the including file
# first, then from the root, then from include/ ("orvane/X.h").
#
# Run as a script (-P) with ORVANE_INCLUDE_RULE and ORVANE_INCLUDE_ROOT, it is
# that rule's test; with ORVANE_INCLUDE_EXPECT_MARKED=ON too, its negative check.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(ORVANE_INCLUDE_RULE_NAMES "")

function(orvane_include_rule name)
  cmake_parse_arguments(R "" "EXEMPT" "FOLDERS;DENY" ${ARGN})
  set(ORVANE_INCLUDE_RULE_NAMES ${ORVANE_INCLUDE_RULE_NAMES} ${name} PARENT_SCOPE)
  set(ORVANE_INCLUDE_RULE_${name}_FOLDERS ${R_FOLDERS} PARENT_SCOPE)
  set(ORVANE_INCLUDE_RULE_${name}_DENY ${R_DENY} PARENT_SCOPE)
  set(ORVANE_INCLUDE_RULE_${name}_EXEMPT "${R_EXEMPT}" PARENT_SCOPE)
endfunction()

# ---- The rules -------------------------------------------------------------

# Logging works on the platform it is handed: it names the seam only through
# its public interfaces (include/orvane/), never a file of platform/.
orvane_include_rule(logging_includes_nothing_of_platform
  FOLDERS logging
  DENY platform/)

# Logging sits below the engine, the service client and device identity.
orvane_include_rule(logging_includes_no_layer_above
  FOLDERS logging
  DENY engine/ service/ identity/)

# A backend supplies the seam; it knows nothing of who uses it.
orvane_include_rule(backends_include_no_layer_above
  FOLDERS platform/*
  DENY engine/ service/ identity/)

# The service client is used by the engine, never the other way round.
orvane_include_rule(service_includes_no_engine
  FOLDERS service
  DENY engine/)

# No product file builds on test code; the unit tests beside the code may.
orvane_include_rule(product_includes_no_tests
  FOLDERS engine service logging identity platform util include
  DENY tests/
  EXEMPT "Test\\.cpp$")

# ---- Checking one rule -----------------------------------------------------

# The files that rule `name` covers under `root`, as paths relative to it.
function(_orvane_rule_files name root out)
  set(_folders "")
  foreach(_folder IN LISTS ORVANE_INCLUDE_RULE_${name}_FOLDERS)
    if(_folder MATCHES "\\*")
      file(GLOB _matches LIST_DIRECTORIES true RELATIVE "${root}" "${root}/${_folder}")
      foreach(_match IN LISTS _matches)
        if(IS_DIRECTORY "${root}/${_match}")
          list(APPEND _folders "${_match}")
        endif()
      endforeach()
    elseif(IS_DIRECTORY "${root}/${_folder}")
      list(APPEND _folders "${_folder}")
    endif()
  endforeach()
  set(_files "")
  foreach(_folder IN LISTS _folders)
    file(GLOB_RECURSE _found RELATIVE "${root}"
      "${root}/${_folder}/*.h" "${root}/${_folder}/*.hpp" "${root}/${_folder}/*.c"
      "${root}/${_folder}/*.cc" "${root}/${_folder}/*.cpp" "${root}/${_folder}/*.mm")
    list(APPEND _files ${_found})
  endforeach()
  set(_exempt "${ORVANE_INCLUDE_RULE_${name}_EXEMPT}")
  if(_exempt)
    list(FILTER _files EXCLUDE REGEX "${_exempt}")
  endif()
  list(REMOVE_DUPLICATES _files)
  list(SORT _files)
  set(${out} "${_files}" PARENT_SCOPE)
endfunction()

# The tree path of what `included` names in `file` (both relative to `root`).
function(_orvane_included_path root file included out)
  get_filename_component(_dir "${file}" DIRECTORY)
  set(_path "${included}")
  if(EXISTS "${root}/${_dir}/${included}" AND NOT IS_DIRECTORY "${root}/${_dir}/${included}")
    get_filename_component(_absolute "${root}/${_dir}/${included}" ABSOLUTE)
    file(RELATIVE_PATH _path "${root}" "${_absolute}")
  elseif(NOT EXISTS "${root}/${included}" AND EXISTS "${root}/include/${included}")
    set(_path "include/${included}")
  elseif(included MATCHES "(^|/)\\.\\.?/")
    # Names nothing that exists: still resolved as written, beside the file.
    get_filename_component(_absolute "${root}/${_dir}/${included}" ABSOLUTE)
    file(RELATIVE_PATH _path "${root}" "${_absolute}")
  endif()
  set(${out} "${_path}" PARENT_SCOPE)
endfunction()

# The #include "..." lines of `file` under `root`, each as "number|line".
function(_orvane_include_lines root file out)
  file(READ "${root}/${file}" _text)
  # One list element per line: what a list would take apart or hold together goes first.
  string(REGEX REPLACE "[][;]" " " _text "${_text}")
  string(REPLACE "\n" ";" _lines "${_text}")
  set(_found "")
  set(_number 0)
  foreach(_line IN LISTS _lines)
    math(EXPR _number "${_number} + 1")
    if(_line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"")
      list(APPEND _found "${_number}|${_line}")
    endif()
  endforeach()
  set(${out} "${_found}" PARENT_SCOPE)
endfunction()

# The lines of every file under `root` marked "breaks: <name>", as "file:line: included".
function(_orvane_marked_lines name root out)
  file(GLOB_RECURSE _files RELATIVE "${root}" "${root}/*")
  list(SORT _files)
  set(_marked "")
  foreach(_file IN LISTS _files)
    _orvane_include_lines("${root}" "${_file}" _lines)
    foreach(_entry IN LISTS _lines)
      if(_entry MATCHES "^([0-9]+)\\|[^\"]*\"([^\"]*)\".*// breaks: ${name}[ \t\r]*$")
        list(APPEND _marked "${_file}:${CMAKE_MATCH_1}: ${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${_marked}" PARENT_SCOPE)
endfunction()

# Every stray include of rule `name` under `root`, as "file:line: included".
function(_orvane_rule_offenders name root out)
  _orvane_rule_files(${name} "${root}" _files)
  set(_offenders "")
  foreach(_file IN LISTS _files)
    _orvane_include_lines("${root}" "${_file}" _lines)
    foreach(_entry IN LISTS _lines)
      if(NOT _entry MATCHES "^([0-9]+)\\|[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        continue()
      endif()
      set(_number "${CMAKE_MATCH_1}")
      set(_included "${CMAKE_MATCH_2}")
      _orvane_included_path("${root}" "${_file}" "${_included}" _path)
      foreach(_prefix IN LISTS ORVANE_INCLUDE_RULE_${name}_DENY)
        string(FIND "${_path}" "${_prefix}" _at)
        if(_at EQUAL 0)
          list(APPEND _offenders "${_file}:${_number}: ${_included}")
          break()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${_offenders}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  set(_name "${ORVANE_INCLUDE_RULE}")
  if(NOT _name IN_LIST ORVANE_INCLUDE_RULE_NAMES)
    message(FATAL_ERROR "no include rule named '${_name}'")
  endif()
  _orvane_rule_offenders(${_name} "${ORVANE_INCLUDE_ROOT}" _offenders)
  if(ORVANE_INCLUDE_EXPECT_MARKED)
    _orvane_marked_lines(${_name} "${ORVANE_INCLUDE_ROOT}" _marked)
    if(NOT _marked)
      message(FATAL_ERROR "the fixture marks no stray include for ${_name}: the rule is shown to catch nothing")
    endif()
    list(SORT _offenders)
    list(SORT _marked)
    if(NOT _offenders STREQUAL _marked)
      list(JOIN _marked "\n  " _want)
      list(JOIN _offenders "\n  " _got)
      message(FATAL_ERROR "${_name} over the fixture found\n  ${_got}\nwhere it marks\n  ${_want}")
    endif()
    list(LENGTH _marked _count)
    message(STATUS "${_name} catches the fixture's ${_count} stray includes and nothing else")
    return()
  endif()
  list(JOIN ORVANE_INCLUDE_RULE_${_name}_DENY " " _deny)
  if(_offenders)
    list(JOIN _offenders "\n  " _list)
    message(FATAL_ERROR "${_name}: these files include what the rule denies (${_deny}):\n  ${_list}")
  endif()
  _orvane_rule_files(${_name} "${ORVANE_INCLUDE_ROOT}" _files)
  list(LENGTH _files _count)
  message(STATUS "${_name}: ${_count} files include nothing of ${_deny}")
  return()
endif()

# ---- The tests -------------------------------------------------------------

if(ORVANE_BUILD_TESTS)
  foreach(_orv_rule IN LISTS ORVANE_INCLUDE_RULE_NAMES)
    add_test(NAME include_rule.${_orv_rule}
      COMMAND ${CMAKE_COMMAND} -DORVANE_INCLUDE_RULE=${_orv_rule} "-DORVANE_INCLUDE_ROOT=${PROJECT_SOURCE_DIR}"
              -P ${CMAKE_CURRENT_LIST_FILE})
    add_test(NAME include_rule.${_orv_rule}.catches_a_stray
      COMMAND ${CMAKE_COMMAND} -DORVANE_INCLUDE_RULE=${_orv_rule}
              "-DORVANE_INCLUDE_ROOT=${PROJECT_SOURCE_DIR}/tests/includerules/tree" -DORVANE_INCLUDE_EXPECT_MARKED=ON
              -P ${CMAKE_CURRENT_LIST_FILE})
  endforeach()
endif()
