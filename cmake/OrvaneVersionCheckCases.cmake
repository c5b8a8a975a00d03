# The version check's own cases: a small tree that agrees passes, and each
# way a file can disagree fails, naming that file. Each case runs the check
# (CHECK) in a scratch tree of its own under WORK.
#
#   cmake -DCHECK=<OrvaneVersionCheck.cmake> -DWORK=<folder> -P cmake/OrvaneVersionCheckCases.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "give -DCHECK=<OrvaneVersionCheck.cmake> and -DWORK=<folder>")
endif()

set(_package "{\n  \"name\": \"@orvane/game-bridge\",\n  \"version\": \"2.3.4\"\n}\n")
set(_changelog "# Changelog\n\n## [Unreleased]\n\n## [2.3.4] - 2027-01-01\n\n## [2.3.3] - 2026-12-01\n")
set(_guide "The User-Agent reads `OrvaneGameEngineKit/2.3.4 (Linux; GTK 3)`.\n")
set(_header "// \"MyHost/2.1 OrvaneGameEngineKit/2.3.4 (Linux; GTK 3)\"\n")

# case NAME EXPECT FILE CONTENT: the agreeing tree with FILE holding CONTENT
# instead (none for NONE); EXPECT is "pass" or the text the failure must show.
set(_failures "")
function(case name expect file content)
  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/bridge/package.json" "${_package}")
  file(WRITE "${tree}/CHANGELOG.md" "${_changelog}")
  file(WRITE "${tree}/docs/guide.md" "${_guide}")
  file(WRITE "${tree}/include/orvane/ORVSettings.h" "${_header}")
  if(content STREQUAL "NONE")
    file(REMOVE "${tree}/${file}")
  elseif(file)
    file(WRITE "${tree}/${file}" "${content}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -DVERSION=2.3.4 -P "${CHECK}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "pass")
    if(NOT rc EQUAL 0)
      list(APPEND _failures "${name}: should pass, failed with:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    list(APPEND _failures "${name}: should fail naming \"${expect}\", passed")
  else()
    string(FIND "${out}" "${expect}" at)
    if(at EQUAL -1)
      list(APPEND _failures "${name}: should name \"${expect}\", said:\n${out}")
    endif()
  endif()
  set(_failures "${_failures}" PARENT_SCOPE)
endfunction()

case(agreeing pass "" "")
case(package_older "bridge/package.json says 2.3.3" bridge/package.json
  "{\"name\": \"@orvane/game-bridge\", \"version\": \"2.3.3\"}\n")
case(package_without_version "bridge/package.json has no version" bridge/package.json "{\"name\": \"x\"}\n")
case(package_missing "bridge/package.json is missing" bridge/package.json NONE)
case(changelog_without_release "CHANGELOG.md has no section \"## [2.3.4]\"" CHANGELOG.md
  "# Changelog\n\n## [Unreleased]\n\n## [2.3.3] - 2026-12-01\n")
# A later release's heading does not stand for this one.
case(changelog_newer_only "CHANGELOG.md has no section \"## [2.3.4]\"" CHANGELOG.md
  "# Changelog\n\n## [2.3.40] - 2027-02-01\n")
case(changelog_missing "CHANGELOG.md is missing" CHANGELOG.md NONE)
case(guide_older "docs/guide.md shows OrvaneGameEngineKit/2.3.3" docs/guide.md
  "First `OrvaneGameEngineKit/2.3.4 (Linux)`, then `OrvaneGameEngineKit/2.3.3 (Linux; Qt)`.\n")
case(header_older "include/orvane/ORVSettings.h shows OrvaneGameEngineKit/1.0.0" include/orvane/ORVSettings.h
  "// OrvaneGameEngineKit/1.0.0 (Linux)\n")
# A placeholder is no version: it stays as it is.
case(guide_placeholder pass docs/guide.md "`OrvaneGameEngineKit/<version> (Linux; GTK 3)`\n")

if(_failures)
  list(JOIN _failures "\n" _listed)
  message(FATAL_ERROR "${_listed}")
endif()
message(STATUS "version check: every case as expected")
