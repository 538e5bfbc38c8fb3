# The shared library's exported symbols are exactly those listed in cmake/qorbasic.symbols:
# the library's own (names in namespace qor, their vtables and type descriptions, and the
# C entry points), demangled, one a line, sorted. Run as a test:
#   cmake -DLIBRARY=<libqorbasic.so> -DNM=<nm> -DCXXFILT=<c++filt> -DLIST=<qorbasic.symbols> -P CheckExports.cmake
# and, after a deliberate change of the API, with -DUPDATE=ON to rewrite the list. A symbol
# that leaves the list breaks programs linked against the library: the SOVERSION goes up.
# Instantiations of standard templates that the compiler emits weakly are not the library's
# API and are left out; none of them may name an internal namespace.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(own)
set(leaked)
foreach(line IN LISTS lines)
  # "<address> <type> <mangled name>"
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  # A name of namespace qor, with its vtable, VTT, type description or guard variable; not a
  # standard template over qor types nor the description of a function type.
  if(name MATCHES "^_Z(T[VTIS]|GV)?N[rVKRO]*3qor" OR name MATCHES "^Qor[A-Za-z]+$")
    list(APPEND own "${name}")
  endif()
  if(name MATCHES "3qor(3png|4jpeg|6raster)|[Ii]nflate")
    list(APPEND leaked "${name}")
  endif()
endforeach()
# One demangler for every compiler's build (their nm tools print templates differently).
foreach(kind own leaked)
  if(${kind})
    list(JOIN ${kind} "\n" mangled)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/exports.mangled "${mangled}\n")
    execute_process(COMMAND ${CXXFILT} INPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/exports.mangled OUTPUT_VARIABLE demangled RESULT_VARIABLE rc)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/exports.mangled)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${CXXFILT} failed")
    endif()
    string(STRIP "${demangled}" demangled)
    string(REPLACE ";" "\\;" demangled "${demangled}")
    string(REPLACE "\n" ";" ${kind} "${demangled}")
  endif()
endforeach()
if(leaked)
  list(JOIN leaked "\n  " shown)
  message(FATAL_ERROR "internal symbols exported:\n  ${shown}")
endif()
list(REMOVE_DUPLICATES own)
list(SORT own)
list(LENGTH own count)
list(JOIN own "\n" text)
if(UPDATE)
  file(WRITE ${LIST} "${text}\n")
  message(STATUS "${LIST}: ${count} symbols written")
  return()
endif()
file(STRINGS ${LIST} listed)
set(added ${own})
list(REMOVE_ITEM added ${listed})
set(removed ${listed})
list(REMOVE_ITEM removed ${own})
if(added OR removed)
  list(JOIN added "\n  + " a)
  list(JOIN removed "\n  - " r)
  message(FATAL_ERROR "the exported symbols differ from ${LIST}:\n  + ${a}\n  - ${r}\n"
    "A deliberate change of the API: rewrite the list (-DUPDATE=ON, or `cmake --build <build> --target update-exports`) "
    "and commit it; a removed symbol also raises the SOVERSION in CMakeLists.txt.")
endif()
message(STATUS "${count} exported symbols, as ${LIST} lists")
