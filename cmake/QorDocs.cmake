# `cmake --build build --target docs`: the API documentation of the public headers (Doxygen),
# written to build/docs/html; a warning, such as an undocumented public member, fails it.
# The development package installs it when it has been built.
find_package(Doxygen QUIET)
set(QOR_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
if(DOXYGEN_FOUND)
  set(QOR_DOCS_HEADERS)
  foreach(h ${QOR_PUBLIC_HEADERS})
    list(APPEND QOR_DOCS_HEADERS ${PROJECT_SOURCE_DIR}/src/qor/${h})
  endforeach()
  list(APPEND QOR_DOCS_HEADERS ${QOR_VERSION_HEADER})
  list(JOIN QOR_DOCS_HEADERS " " QOR_DOCS_INPUT)
  configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${QOR_DOCS_DIR}/Doxyfile @ONLY)
  add_custom_command(OUTPUT ${QOR_DOCS_DIR}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${QOR_DOCS_DIR}/html
    COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOXYFILE=${QOR_DOCS_DIR}/Doxyfile
            -DLOG=${QOR_DOCS_DIR}/warnings.log -P ${PROJECT_SOURCE_DIR}/cmake/QorDocsRun.cmake
    DEPENDS ${QOR_DOCS_HEADERS} ${QOR_DOCS_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md
            ${PROJECT_SOURCE_DIR}/cmake/QorDocsRun.cmake
    COMMENT "API documentation (Doxygen)" VERBATIM)
  add_custom_target(docs DEPENDS ${QOR_DOCS_DIR}/html/index.html)
  # The same check in the test suite, into a folder of its own, so a public member added
  # without documentation fails the tests as well as the docs target.
  if(QOR_BUILD_TESTS)
    set(QOR_DOCS_DIR ${PROJECT_BINARY_DIR}/docs-check)
    configure_file(${PROJECT_SOURCE_DIR}/docs/api/Doxyfile.in ${QOR_DOCS_DIR}/Doxyfile @ONLY)
    add_test(NAME Docs.EveryPublicMemberIsDocumented
      COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${DOXYGEN_EXECUTABLE} -DDOXYFILE=${QOR_DOCS_DIR}/Doxyfile
              -DLOG=${QOR_DOCS_DIR}/warnings.log -P ${PROJECT_SOURCE_DIR}/cmake/QorDocsRun.cmake)
    set_tests_properties(Docs.EveryPublicMemberIsDocumented PROPERTIES TIMEOUT ${QOR_TEST_TIMEOUT})
    set(QOR_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
  endif()
else()
  add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E echo "docs: Doxygen was not found" COMMAND false VERBATIM)
endif()
install(DIRECTORY ${QOR_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html OPTIONAL COMPONENT development)
