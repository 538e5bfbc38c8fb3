# One object library per layer or subsystem, with the layers it may use declared.
#
#   qor_add_library(NAME <name> DIRS <folder below src/qor>... [DEPS <name>...] [LIBS <target>...] [HEADERS_ONLY])
#
# makes the target qor_<name> from every .cpp in its folders (a new file needs no edit here)
# and gives it an include root of its own under the build tree, holding links to its folders
# only. A target sees its own headers and those of the targets its DEPS name, nothing else:
# the DEPS are linked privately, so nothing passes through to the targets above. DEPS
# therefore names every layer whose headers the target's files reach, directly or through
# another layer's header, and an #include across an edge that is not declared fails to build.
# A HEADERS_ONLY target has no DEPS; a target using it names what its headers include.
function(qor_add_library)
  cmake_parse_arguments(Q "HEADERS_ONLY" "NAME" "DIRS;DEPS;LIBS" ${ARGN})
  set(target qor_${Q_NAME})
  set(root ${PROJECT_BINARY_DIR}/layers/${Q_NAME})
  set(sources)
  foreach(dir ${Q_DIRS})
    get_filename_component(parent ${root}/qor/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/qor/${dir} ${root}/qor/${dir} SYMBOLIC)
    if(NOT Q_HEADERS_ONLY)
      file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qor/${dir}/*.cpp)
      list(APPEND sources ${found})
    endif()
  endforeach()
  if(Q_HEADERS_ONLY AND Q_DEPS)
    message(FATAL_ERROR "qor_add_library(${Q_NAME}): a HEADERS_ONLY target takes no DEPS")
  endif()
  list(TRANSFORM Q_DEPS PREPEND qor_)
  if(sources)
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
    target_link_libraries(${target} PRIVATE ${Q_DEPS} ${Q_LIBS})
    target_compile_options(${target} PRIVATE ${QOR_WARNINGS})
    set_property(GLOBAL APPEND PROPERTY QOR_OBJECT_LIBRARIES ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  endif()
  set_property(GLOBAL APPEND PROPERTY QOR_INCLUDE_ROOTS ${root})
endfunction()

# The check that the layering holds: a core source that includes a platform header must not
# compile with core's include root, while one that includes a core header must.
function(qor_check_layers)
  set(core_root ${PROJECT_BINARY_DIR}/layers/core)
  set(probe ${PROJECT_SOURCE_DIR}/cmake/layer_probe)
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  foreach(kind allowed forbidden)
    try_compile(built ${PROJECT_BINARY_DIR}/layer_probe/${kind}
      SOURCES ${probe}/${kind}.cpp
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${core_root}"
      CXX_STANDARD 20
      OUTPUT_VARIABLE log)
    if(kind STREQUAL "allowed" AND NOT built)
      message(FATAL_ERROR "Layer check: a core source cannot include a core header:\n${log}")
    endif()
    if(kind STREQUAL "forbidden" AND built)
      message(FATAL_ERROR "Layer check: a core source compiled with a platform header included")
    endif()
  endforeach()
  message(STATUS "Layer check: core cannot include platform headers")
endfunction()
