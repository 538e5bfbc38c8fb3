# What every test of the build shares: a time limit, and the choice of test groups.
#
# QOR_TEST_TIMEOUT: the seconds any one test may run before ctest stops it and fails it. It is
# a test's TIMEOUT property, set on the discovered GoogleTest cases (through
# gtest_discover_tests) and on every other test by qor_test_timeouts(), so a hang fails one
# test instead of the whole run. Sanitizer builds on two cores are the slowest place a test runs.
set(QOR_TEST_TIMEOUT 300 CACHE STRING "Seconds one test may run before ctest stops it")
# QOR_TEST_GROUPS: the folders of tests/ whose programs are built (all when empty), so a
# sanitizer build can run part of the suite; the fuzz replays and the examples come only with
# the whole suite.
set(QOR_TEST_GROUPS "" CACHE STRING "Test groups (folders of tests/) to build; empty: all")

# Gives each test of the calling folder's CMakeLists.txt that has no TIMEOUT the default.
function(qor_test_timeouts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t ${tests})
    get_test_property(${t} TIMEOUT limit)
    if(NOT limit)
      set_tests_properties(${t} PROPERTIES TIMEOUT ${QOR_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()
