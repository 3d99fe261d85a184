cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE_DIR=... -P windows_test_list.cmake: fails when a test unit of the tree is neither in
# the Windows test list nor Linux-only by its name or the short list (cmake/windows_tests.cmake), or
# when a listed unit does not exist. The Windows configuration makes the same check; this one tells a
# change made on Linux alone.
include(${SOURCE_DIR}/cmake/windows_tests.cmake)
custodex_all_test_units(${SOURCE_DIR} units)
custodex_windows_test_list_problems("${units}" problems)
if(problems)
  list(JOIN problems "\n  " problems)
  message(FATAL_ERROR "The Windows test list (cmake/windows_tests.cmake):\n  ${problems}")
endif()
list(LENGTH custodex_windows_test_units count)
message(STATUS "${count} test units run under wine")
