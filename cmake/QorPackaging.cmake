# Debian packages with CPack: `cmake --build build --target package` writes one .deb per
# component into the build folder, installed under /usr, with their dependencies worked out
# from the binaries (dpkg-shlibdeps).
#
# Every install() rule names the component it belongs to (COMPONENT <name>), and each
# component is declared once with qor_deb_component before include(CPack) at the end of the
# top-level CMakeLists.txt. Adding a package is two steps:
#   1. qor_deb_component(NAME python PACKAGE python3-qorbasic SECTION python
#        SUMMARY "Python bindings of the qorbasic library"
#        DEPENDS_ON runtime            # other components, at this exact version
#        DEBIAN_DEPENDS "python3")     # Debian packages the binaries do not show
#   2. install(... COMPONENT python) for each of its files.
# Architecture-independent packages add ARCH all.

set(QOR_DEB_VERSION ${PROJECT_VERSION})

# NAME: the component of the install() rules; PACKAGE: the Debian package's name.
function(qor_deb_component)
  cmake_parse_arguments(D "" "NAME;PACKAGE;SUMMARY;SECTION;ARCH" "DEPENDS_ON;DEBIAN_DEPENDS" ${ARGN})
  string(TOUPPER ${D_NAME} up)
  set_property(GLOBAL APPEND PROPERTY QOR_DEB_COMPONENTS ${D_NAME})
  set(CPACK_DEBIAN_${up}_PACKAGE_NAME ${D_PACKAGE} CACHE INTERNAL "")
  set(CPACK_DEBIAN_${up}_DESCRIPTION "${D_SUMMARY}" CACHE INTERNAL "")
  set(CPACK_DEBIAN_${up}_PACKAGE_SECTION ${D_SECTION} CACHE INTERNAL "")
  if(D_ARCH)
    set(CPACK_DEBIAN_${up}_PACKAGE_ARCHITECTURE ${D_ARCH} CACHE INTERNAL "")
  endif()
  set(depends ${D_DEBIAN_DEPENDS})
  foreach(c ${D_DEPENDS_ON})
    string(TOUPPER ${c} cup)
    list(APPEND depends "${CPACK_DEBIAN_${cup}_PACKAGE_NAME} (= ${QOR_DEB_VERSION})")
  endforeach()
  list(JOIN depends ", " depends)
  set(CPACK_DEBIAN_${up}_PACKAGE_DEPENDS "${depends}" CACHE INTERNAL "")
endfunction()

# The library's own three packages.
qor_deb_component(NAME runtime PACKAGE libqorbasic${PROJECT_VERSION_MAJOR} SECTION libs
  SUMMARY "Shared utility library of the Velquin database applications (qorbasic)")
qor_deb_component(NAME development PACKAGE libqorbasic-dev SECTION libdevel
  SUMMARY "qorbasic: headers, static library, CMake and pkg-config files, API documentation"
  DEPENDS_ON runtime DEBIAN_DEPENDS "libjpeg-dev" "libgif-dev")
qor_deb_component(NAME tool PACKAGE qorbasic SECTION utils
  SUMMARY "qorbasic command-line tool and automation host, with the desktop plug-in"
  DEPENDS_ON runtime)  # the Zip DLL it loads
# The completion needs bash-completion; the tool works without it.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "bash-completion" CACHE INTERNAL "")
if(QOR_BUILD_PYTHON)
  qor_deb_component(NAME python PACKAGE python3-qorbasic SECTION python
    SUMMARY "qorbasic for Python: import qorbasic, the library's classes, values and pictures in process"
    DEPENDS_ON runtime  # the Zip DLL QorZip loads
    DEBIAN_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})"
                   "python3 (<< ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR_NEXT})")
endif()

# Called at the end of the top-level CMakeLists.txt, once every component is declared.
# The packages install under /usr, so they are made from a build configured for that prefix
# (-DCMAKE_INSTALL_PREFIX=/usr): the library's folder (GNUInstallDirs' lib/<multiarch> on
# Debian) and the folders the binaries look in are the prefix's. Another build refuses.
macro(qor_enable_packaging)
  if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(WRITE ${PROJECT_BINARY_DIR}/CPackNeedsUsr.cmake
      "message(FATAL_ERROR \"The Debian packages install under /usr: configure a build with "
      "-DCMAKE_INSTALL_PREFIX=/usr to make them (this one is for ${CMAKE_INSTALL_PREFIX})\")\n")
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackNeedsUsr.cmake)
  endif()
  get_property(CPACK_COMPONENTS_ALL GLOBAL PROPERTY QOR_DEB_COMPONENTS)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME qorbasic)
  set(CPACK_PACKAGE_VENDOR "Velquin")
  set(CPACK_PACKAGE_CONTACT "qorbasic maintainers <qorbasic@localhost>")
  set(CPACK_PACKAGE_VERSION ${QOR_DEB_VERSION})
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shared utility library of the Velquin database applications")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Programs and shared libraries without their debugging sections (the static library keeps them).
  set(CPACK_STRIP_FILES ON)
  # dpkg-shlibdeps reads the shared library's own symbols from the build tree.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  # The runtime package declares its shared library (a shlibs file) and runs ldconfig.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  include(CPack)
endmacro()
