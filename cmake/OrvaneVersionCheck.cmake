# Checks that the files the build cannot write say the package's version as
# project(VERSION) does: the bridge's npm package, the changelog's release
# heading, and the "OrvaneGameEngineKit/X.Y.Z" User-Agent examples of the docs
# and the public headers. Names each file that disagrees and fails.
#
#   cmake -DSOURCE_DIR=<tree> -DVERSION=<x.y.z> -P cmake/OrvaneVersionCheck.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT VERSION)
  message(FATAL_ERROR "version check: give -DSOURCE_DIR=<tree> and -DVERSION=<x.y.z>")
endif()
set(_problems "")

# The bridge's package.json, which npm reads as it stands.
set(_package "${SOURCE_DIR}/bridge/package.json")
if(NOT EXISTS "${_package}")
  list(APPEND _problems "bridge/package.json is missing")
else()
  file(READ "${_package}" _json)
  string(JSON _package_version ERROR_VARIABLE _json_error GET "${_json}" version)
  if(_json_error)
    list(APPEND _problems "bridge/package.json has no version (${_json_error})")
  elseif(NOT _package_version STREQUAL VERSION)
    list(APPEND _problems "bridge/package.json says ${_package_version}")
  endif()
endif()

# The changelog has a section for the version being built.
set(_changelog "${SOURCE_DIR}/CHANGELOG.md")
if(NOT EXISTS "${_changelog}")
  list(APPEND _problems "CHANGELOG.md is missing")
else()
  file(STRINGS "${_changelog}" _releases REGEX "^## \\[[0-9]+\\.[0-9]+\\.[0-9]+\\]")
  set(_found FALSE)
  foreach(_release IN LISTS _releases)
    if(_release MATCHES "^## \\[([0-9.]+)\\]" AND CMAKE_MATCH_1 STREQUAL VERSION)
      set(_found TRUE)
    endif()
  endforeach()
  if(NOT _found)
    list(APPEND _problems "CHANGELOG.md has no section \"## [${VERSION}]\"")
  endif()
endif()

# The User-Agent as the docs and the public headers show it.
file(GLOB_RECURSE _texts RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/README.md" "${SOURCE_DIR}/docs/*.md"
  "${SOURCE_DIR}/include/*.h")
foreach(_text IN LISTS _texts)
  file(STRINGS "${SOURCE_DIR}/${_text}" _lines REGEX "OrvaneGameEngineKit/[0-9]+\\.[0-9]+\\.[0-9]+")
  foreach(_line IN LISTS _lines)
    string(REGEX MATCHALL "OrvaneGameEngineKit/[0-9]+\\.[0-9]+\\.[0-9]+" _agents "${_line}")
    foreach(_agent IN LISTS _agents)
      string(REPLACE "OrvaneGameEngineKit/" "" _agent_version "${_agent}")
      if(NOT _agent_version STREQUAL VERSION)
        list(APPEND _problems "${_text} shows ${_agent}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_problems)
  list(JOIN _problems "\n  " _listed)
  message(FATAL_ERROR "version check: the project's version is ${VERSION}, but\n  ${_listed}")
endif()
message(STATUS "version check: ${VERSION} everywhere it is written")
