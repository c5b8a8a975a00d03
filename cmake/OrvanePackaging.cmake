# The SDK a host project consumes: the shared library (only the public
# interface exported, an SONAME that follows the version), the installable
# static library, the OrvaneGameEngineKit::Gtk and ::Testing targets, the Qt
# product when the Qt backend is built, and the install rules for the
# headers, the CMake package and the pkg-config files.
# Included by the root CMakeLists once every folder has added its sources:
# both installed libraries are the product, the objects of the core
# (orvane_core) and of the Linux desktop backend (orvane_linux), compiled once
# with hidden visibility. The in-memory backend (orvane_testing) is installed
# apart, as the archive libOrvaneGameEngineKitTesting.a.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(ORVANE_SPLIT_DEBUG_INFO
  "Install the shared library without its debug information, which goes beside it into .debug/" ON)
option(ORVANE_INSTALL "Add the install rules of the SDK (headers, libraries, CMake package, pkg-config)"
       ${PROJECT_IS_TOP_LEVEL})

# Every system library the library's objects stand on, as one imported target
# that the shared library links privately and the static library hands on.
set(ORVANE_KIT_PRIVATE_MODULES libcurl openssl uuid libsecret-1 icu-i18n icu-uc gio-2.0 webkit2gtk-4.1 gtk+-3.0 simdjson)
pkg_check_modules(ORVANE_KIT_PRIVATE REQUIRED IMPORTED_TARGET GLOBAL ${ORVANE_KIT_PRIVATE_MODULES})
# What a GTK host needs to compile against GTK itself.
pkg_check_modules(ORVANE_KIT_GTK3 REQUIRED IMPORTED_TARGET GLOBAL gtk+-3.0)

# The shared library: default visibility only where ORV_EXPORT says so, and a
# version script that keeps even default-visibility template instances of the
# standard library and of third-party code out of the dynamic symbol table.
set(_orv_exports "${CMAKE_CURRENT_LIST_DIR}/OrvaneGameEngineKit.map")
set(_orv_product_objects $<TARGET_OBJECTS:orvane_core> $<TARGET_OBJECTS:orvane_core_text> $<TARGET_OBJECTS:orvane_posix_files>
    $<TARGET_OBJECTS:orvane_linux> $<TARGET_OBJECTS:orvane_linux_defaults>)
add_library(orvane_kit_shared SHARED ${_orv_product_objects})
target_include_directories(orvane_kit_shared PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(orvane_kit_shared
  PUBLIC Threads::Threads
  PRIVATE PkgConfig::ORVANE_KIT_PRIVATE)
target_link_options(orvane_kit_shared PRIVATE "LINKER:--version-script=${_orv_exports}")
if(NOT ORVANE_SANITIZE AND NOT ORVANE_BUILD_FUZZERS)
  # Sanitized or coverage-instrumented objects leave their runtime's symbols to
  # the program that loads them.
  target_link_options(orvane_kit_shared PRIVATE "LINKER:--no-undefined")
endif()
# A host's compiler gets C++17 at least, whatever standard the host project names.
target_compile_features(orvane_kit_shared INTERFACE cxx_std_17)
set_target_properties(orvane_kit_shared PROPERTIES
  INSTALL_RPATH ""
  OUTPUT_NAME OrvaneGameEngineKit
  EXPORT_NAME OrvaneGameEngineKit
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINKER_LANGUAGE CXX
  LINK_DEPENDS "${_orv_exports}")

# The installable static library: the same objects, handing its system
# libraries on to the program that links it. (The in-tree OrvaneGameEngineKit
# stands on the build's own targets and stays in the build tree.)
add_library(orvane_kit_static STATIC ${_orv_product_objects})
target_include_directories(orvane_kit_static PUBLIC
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(orvane_kit_static PUBLIC Threads::Threads PRIVATE PkgConfig::ORVANE_KIT_PRIVATE)
# A host on the static library includes the headers without the DLL import form.
target_compile_definitions(orvane_kit_static INTERFACE ORVANE_STATIC)
target_compile_features(orvane_kit_static INTERFACE cxx_std_17)
set_target_properties(orvane_kit_static PROPERTIES
  OUTPUT_NAME OrvaneGameEngineKit
  EXPORT_NAME Static
  LINKER_LANGUAGE CXX
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/sdk")

# The installed in-memory backend: its objects and a private copy of the few
# internals they use (the text helpers and the POSIX file facet, which the
# shared library keeps hidden), as an archive that a test program links
# beside either library. An archive's member is taken only for a symbol still
# missing, so beside the static library the copy stays unused.
add_library(orvane_kit_testing_archive STATIC
  $<TARGET_OBJECTS:orvane_testing> $<TARGET_OBJECTS:orvane_core_text> $<TARGET_OBJECTS:orvane_posix_files>)
set_target_properties(orvane_kit_testing_archive PROPERTIES
  OUTPUT_NAME OrvaneGameEngineKitTesting
  EXPORT_NAME TestingArchive
  LINKER_LANGUAGE CXX
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/sdk")

# OrvaneGameEngineKit::Gtk and ::Testing. In the build tree (add_subdirectory)
# they stand on the in-tree product OrvaneGameEngineKit, the one that the alias
# OrvaneGameEngineKit::OrvaneGameEngineKit names, and ::Testing on the in-tree
# in-memory backend, so that a program never links two copies of the engine;
# installed, they stand on the shared library.
add_library(orvane_kit_gtk INTERFACE)
add_library(OrvaneGameEngineKit::Gtk ALIAS orvane_kit_gtk)
target_link_libraries(orvane_kit_gtk INTERFACE
  $<BUILD_INTERFACE:OrvaneGameEngineKit>
  $<INSTALL_INTERFACE:orvane_kit_shared>
  PkgConfig::ORVANE_KIT_GTK3)
set_target_properties(orvane_kit_gtk PROPERTIES EXPORT_NAME Gtk)

add_library(orvane_kit_testing INTERFACE)
add_library(OrvaneGameEngineKit::Testing ALIAS orvane_kit_testing)
target_link_libraries(orvane_kit_testing INTERFACE
  $<BUILD_INTERFACE:orvane_testing>
  $<BUILD_INTERFACE:OrvaneGameEngineKit>
  $<INSTALL_INTERFACE:orvane_kit_testing_archive>
  $<INSTALL_INTERFACE:orvane_kit_shared>)
set_target_properties(orvane_kit_testing PROPERTIES EXPORT_NAME Testing)
# The static library hands the in-memory archive on as well, so that a
# program on it reaches orvane/testing as one on the shared library does.
target_link_libraries(orvane_kit_static INTERFACE $<INSTALL_INTERFACE:orvane_kit_testing_archive_static>)
add_library(orvane_kit_testing_archive_static STATIC
  $<TARGET_OBJECTS:orvane_testing> $<TARGET_OBJECTS:orvane_core_text> $<TARGET_OBJECTS:orvane_posix_files>)
set_target_properties(orvane_kit_testing_archive_static PROPERTIES
  OUTPUT_NAME OrvaneGameEngineKitTesting
  EXPORT_NAME StaticTesting
  LINKER_LANGUAGE CXX
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/sdk-static")
# Its objects call back into the static library, which comes again after it.
target_link_libraries(orvane_kit_testing_archive_static INTERFACE $<INSTALL_INTERFACE:orvane_kit_static>)

# The Qt product, when the Qt backend is built: its own shared library
# libOrvaneGameEngineKitQt.so, the core with the Qt backend and its default
# platform, exporting the same public interface, and OrvaneGameEngineKit::Qt
# on it with Qt Widgets for a host that wraps its widgets. A program links
# one product, never both.
set(ORVANE_KIT_HAS_QT OFF)
if(TARGET orvane_qt AND TARGET orvane_qt_defaults)
  set(ORVANE_KIT_HAS_QT ON)
  add_library(orvane_kit_qt_shared SHARED
    $<TARGET_OBJECTS:orvane_core> $<TARGET_OBJECTS:orvane_core_text> $<TARGET_OBJECTS:orvane_posix_files>
    $<TARGET_OBJECTS:orvane_qt> $<TARGET_OBJECTS:orvane_qt_defaults>)
  target_include_directories(orvane_kit_qt_shared PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # What the objects stand on: the core's libraries and the Qt backend's.
  target_link_libraries(orvane_kit_qt_shared
    PUBLIC Threads::Threads
    PRIVATE PkgConfig::ICU PkgConfig::OPENSSL PkgConfig::UUID PkgConfig::CURL PkgConfig::GIO
      Qt6::Core Qt6::Widgets Qt6::WebEngineWidgets Qt6::WebChannel Qt6Keychain::Qt6Keychain)
  target_link_options(orvane_kit_qt_shared PRIVATE "LINKER:--version-script=${_orv_exports}")
  if(NOT ORVANE_SANITIZE AND NOT ORVANE_BUILD_FUZZERS)
    target_link_options(orvane_kit_qt_shared PRIVATE "LINKER:--no-undefined")
  endif()
  target_compile_features(orvane_kit_qt_shared INTERFACE cxx_std_17)
  set_target_properties(orvane_kit_qt_shared PROPERTIES
    INSTALL_RPATH ""
    OUTPUT_NAME OrvaneGameEngineKitQt
    EXPORT_NAME QtLibrary
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINKER_LANGUAGE CXX
    LINK_DEPENDS "${_orv_exports}")
  # Installed only: in the build tree OrvaneGameEngineKit::Qt is the Qt backend's own product target.
  add_library(orvane_kit_qt INTERFACE)
  target_link_libraries(orvane_kit_qt INTERFACE $<INSTALL_INTERFACE:orvane_kit_qt_shared> Qt6::Widgets)
  set_target_properties(orvane_kit_qt PROPERTIES EXPORT_NAME Qt)
endif()

# The GTK 4 product, when the GTK 4 backend is built: its own shared library
# libOrvaneGameEngineKitGtk4.so, the core with the GTK 4 backend and its
# default platform, exporting the same public interface, and
# OrvaneGameEngineKit::Gtk4 on it with GTK 4 for a host that places its
# widget. A program links one product, never two.
set(ORVANE_KIT_HAS_GTK4 OFF)
if(TARGET orvane_gtk4 AND TARGET orvane_gtk4_defaults)
  set(ORVANE_KIT_HAS_GTK4 ON)
  add_library(orvane_kit_gtk4_shared SHARED
    $<TARGET_OBJECTS:orvane_core> $<TARGET_OBJECTS:orvane_core_text> $<TARGET_OBJECTS:orvane_posix_files>
    $<TARGET_OBJECTS:orvane_gtk4> $<TARGET_OBJECTS:orvane_gtk4_defaults>)
  target_include_directories(orvane_kit_gtk4_shared PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # What the objects stand on: the core's libraries and the GTK 4 backend's.
  target_link_libraries(orvane_kit_gtk4_shared
    PUBLIC Threads::Threads
    PRIVATE PkgConfig::ICU PkgConfig::OPENSSL PkgConfig::UUID PkgConfig::CURL PkgConfig::GIO
      PkgConfig::SECRET PkgConfig::WEBKIT6)
  target_link_options(orvane_kit_gtk4_shared PRIVATE "LINKER:--version-script=${_orv_exports}")
  if(NOT ORVANE_SANITIZE AND NOT ORVANE_BUILD_FUZZERS)
    target_link_options(orvane_kit_gtk4_shared PRIVATE "LINKER:--no-undefined")
  endif()
  target_compile_features(orvane_kit_gtk4_shared INTERFACE cxx_std_17)
  set_target_properties(orvane_kit_gtk4_shared PROPERTIES
    INSTALL_RPATH ""
    OUTPUT_NAME OrvaneGameEngineKitGtk4
    EXPORT_NAME Gtk4Library
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    LINKER_LANGUAGE CXX
    LINK_DEPENDS "${_orv_exports}")
  # What a GTK 4 host needs to compile against GTK 4 itself.
  pkg_check_modules(ORVANE_KIT_GTK4 REQUIRED IMPORTED_TARGET GLOBAL gtk4)
  # Installed only: in the build tree OrvaneGameEngineKit::Gtk4 is the GTK 4 backend's own product target.
  add_library(orvane_kit_gtk4 INTERFACE)
  target_link_libraries(orvane_kit_gtk4 INTERFACE $<INSTALL_INTERFACE:orvane_kit_gtk4_shared>
    PkgConfig::ORVANE_KIT_GTK4)
  set_target_properties(orvane_kit_gtk4 PROPERTIES EXPORT_NAME Gtk4)
endif()

if(NOT ORVANE_INSTALL)
  return()
endif()

set(_orv_cmakedir "${CMAKE_INSTALL_LIBDIR}/cmake/OrvaneGameEngineKit")
# The Qt backend's header only with the Qt product.
set(_orv_header_exclusions)
if(NOT ORVANE_KIT_HAS_QT)
  set(_orv_header_exclusions PATTERN "qt" EXCLUDE)
endif()
if(NOT ORVANE_KIT_HAS_GTK4)
  list(APPEND _orv_header_exclusions PATTERN "gtk4" EXCLUDE)
endif()
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/orvane" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  COMPONENT Development FILES_MATCHING PATTERN "*.h" ${_orv_header_exclusions})

install(TARGETS orvane_kit_shared orvane_kit_testing orvane_kit_testing_archive EXPORT OrvaneGameEngineKitTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime
    NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development)
set(_orv_shared_libraries orvane_kit_shared)
if(ORVANE_KIT_HAS_QT)
  install(TARGETS orvane_kit_qt_shared orvane_kit_qt EXPORT OrvaneGameEngineKitQtTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime
      NAMELINK_COMPONENT Development)
  list(APPEND _orv_shared_libraries orvane_kit_qt_shared)
endif()
if(ORVANE_KIT_HAS_GTK4)
  install(TARGETS orvane_kit_gtk4_shared orvane_kit_gtk4 EXPORT OrvaneGameEngineKitGtk4Targets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Runtime
      NAMELINK_COMPONENT Development)
  list(APPEND _orv_shared_libraries orvane_kit_gtk4_shared)
endif()
# The installed shared libraries keep only a link to their debug information
# (gnu_debuglink), which goes into .debug/ beside them where debuggers look. An
# install over an already split library leaves both as they are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(_orv_install_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  set(_orv_install_libdir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
endif()
foreach(_orv_shared IN LISTS _orv_shared_libraries)
  if(ORVANE_SPLIT_DEBUG_INFO AND CMAKE_OBJCOPY AND CMAKE_READELF)
    install(CODE "
      set(_orv_lib \"\$ENV{DESTDIR}${_orv_install_libdir}/$<TARGET_FILE_NAME:${_orv_shared}>\")
      set(_orv_debug \"\$ENV{DESTDIR}${_orv_install_libdir}/.debug/$<TARGET_FILE_NAME:${_orv_shared}>.debug\")
      execute_process(COMMAND \"${CMAKE_READELF}\" -S \"\${_orv_lib}\" OUTPUT_VARIABLE _orv_sections COMMAND_ERROR_IS_FATAL ANY)
      if(_orv_sections MATCHES \"[.]debug_info\")
        message(STATUS \"Splitting: \${_orv_debug}\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${_orv_install_libdir}/.debug\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug --compress-debug-sections=zlib
          \"\${_orv_lib}\" \"\${_orv_debug}\" COMMAND_ERROR_IS_FATAL ANY)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"--add-gnu-debuglink=\${_orv_debug}\"
          \"\${_orv_lib}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()
      if(EXISTS \"\${_orv_debug}\")
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_orv_debug}\")
      endif()
    " COMPONENT Runtime)
  endif()
endforeach()
install(TARGETS orvane_kit_gtk EXPORT OrvaneGameEngineKitGtkTargets)
install(TARGETS orvane_kit_static orvane_kit_testing_archive_static EXPORT OrvaneGameEngineKitStaticTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT Development)
set(_orv_export_sets "" Gtk Static)
if(ORVANE_KIT_HAS_QT)
  list(APPEND _orv_export_sets Qt)
endif()
if(ORVANE_KIT_HAS_GTK4)
  list(APPEND _orv_export_sets Gtk4)
endif()
foreach(_orv_set IN LISTS _orv_export_sets)
  install(EXPORT OrvaneGameEngineKit${_orv_set}Targets NAMESPACE OrvaneGameEngineKit::
    DESTINATION "${_orv_cmakedir}" COMPONENT Development)

# The guides, beside the SDK they describe (share/doc/orvane-game-engine-kit).
file(GLOB _orv_guides "${PROJECT_SOURCE_DIR}/docs/*.md" "${PROJECT_SOURCE_DIR}/docs/*.png")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" ${_orv_guides}
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/orvane-game-engine-kit" COMPONENT Development)
endforeach()

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/OrvaneGameEngineKitConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/sdk/OrvaneGameEngineKitConfig.cmake"
  INSTALL_DESTINATION "${_orv_cmakedir}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/sdk/OrvaneGameEngineKitConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  "${CMAKE_CURRENT_BINARY_DIR}/sdk/OrvaneGameEngineKitConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/sdk/OrvaneGameEngineKitConfigVersion.cmake"
  DESTINATION "${_orv_cmakedir}" COMPONENT Development)

# pkg-config files that find their prefix from where they lie, so that an
# install under `cmake --install --prefix` or DESTDIR stays correct.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(ORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ORVANE_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(ORVANE_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH _orv_up "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" _orv_up "${_orv_up}")
  set(ORVANE_PC_PREFIX "\${pcfiledir}/${_orv_up}")
  set(ORVANE_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(ORVANE_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The libraries underneath are the static link's only: their flags go into
# Libs.private, not Requires.private, whose Cflags pkg-config would hand to
# every host (our headers include none of theirs).
set(ORVANE_PC_LIBS_PRIVATE "")
foreach(_orv_dir IN LISTS ORVANE_KIT_PRIVATE_LIBRARY_DIRS)
  string(APPEND ORVANE_PC_LIBS_PRIVATE " -L${_orv_dir}")
endforeach()
foreach(_orv_name IN LISTS ORVANE_KIT_PRIVATE_LIBRARIES)
  string(APPEND ORVANE_PC_LIBS_PRIVATE " -l${_orv_name}")
endforeach()
# Left for the install step, which knows the prefix (below).
set(ORVANE_PC_RPATH "@ORVANE_PC_RPATH@")
set(_orv_pcs orvane-game-engine-kit orvane-game-engine-kit-gtk orvane-game-engine-kit-testing)
if(ORVANE_KIT_HAS_QT)
  list(APPEND _orv_pcs orvane-game-engine-kit-qt)
endif()
if(ORVANE_KIT_HAS_GTK4)
  list(APPEND _orv_pcs orvane-game-engine-kit-gtk4)
endif()
foreach(_orv_pc IN LISTS _orv_pcs)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${_orv_pc}.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/sdk/${_orv_pc}.pc.in" @ONLY)
endforeach()
# A host linked from these flags finds the shared library at run time without
# LD_LIBRARY_PATH: outside /usr and /usr/local, whose libraries the dynamic
# loader finds itself, Libs names the library folder as the program's RPATH.
install(CODE "
  set(ORVANE_PC_RPATH \"\")
  if(NOT CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/?$\")
    set(ORVANE_PC_RPATH \" -Wl,-rpath,\\\${libdir}\")
  endif()
  foreach(_orv_pc IN ITEMS ${_orv_pcs})
    configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/sdk/\${_orv_pc}.pc.in\"
      \"${CMAKE_CURRENT_BINARY_DIR}/sdk/install/\${_orv_pc}.pc\" @ONLY)
    file(INSTALL DESTINATION \"${_orv_install_libdir}/pkgconfig\" TYPE FILE
      FILES \"${CMAKE_CURRENT_BINARY_DIR}/sdk/install/\${_orv_pc}.pc\")
  endforeach()
" COMPONENT Development)
