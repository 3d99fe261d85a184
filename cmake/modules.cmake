# Test units that drive other programs (GNU tar, bsdtar, age, custodex-batch, killed and resumed
# processes) or walk large tables of archives: they form a second program per folder, labelled slow,
# so that "ctest -L fast" stays a loop of seconds.
set(custodex_slow_test_pattern "_(interop|e2e|kill|roundtrip|vectors|command|random|crafted)_test\\.cpp$")
# Test units that need a real X server (they start their own Xvfb) and drive windows with xdotool:
# a third program per folder, labelled screen.
set(custodex_display_test_pattern "_display_test\\.cpp$")
# Each build takes the platform folders of its own system (src/platform/linux or windows, and the
# tests beside them) and leaves the other's out.
if(WIN32)
  set(custodex_other_platform linux)
else()
  set(custodex_other_platform windows)
endif()
# Which test units run under wine: the explicit lists of cmake/windows_tests.cmake, checked against the
# tree when the Windows build is configured.
include(${CMAKE_CURRENT_LIST_DIR}/windows_tests.cmake)
if(WIN32 AND CUSTODEX_TESTS)
  custodex_all_test_units(${CMAKE_SOURCE_DIR} all_units)
  custodex_windows_test_list_problems("${all_units}" problems)
  if(problems)
    list(JOIN problems "\n  " problems)
    message(FATAL_ERROR "The Windows test list (cmake/windows_tests.cmake):\n  ${problems}")
  endif()
endif()

# One GoogleTest program from the given units; each of its cases becomes one CTest test with the
# label, the module name as a second label, and the source and build folders compiled in.
function(custodex_test_program target module label srcs)
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  # One target that builds every test program and nothing else (scripts/test-windows builds it).
  if(NOT TARGET custodex_test_programs)
    add_custom_target(custodex_test_programs)
  endif()
  add_dependencies(custodex_test_programs ${target})
  target_link_libraries(${target} PRIVATE ${module} custodex_testing GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    CUSTODEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" CUSTODEX_BUILD_DIR="${CMAKE_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (wine) each start costs far more than a case: the program runs once, as one
    # test, with every case in it.
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${label};${module}")
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  # Labels are set once the cases are known: gtest_discover_tests would split a list of labels into
  # separate properties.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${labels_file}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${label};${module}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# One static library per source folder; its tests (tests/<same folder>) become one test program.
# Sources are globbed so that adding a unit needs no build edits.
function(custodex_module name dir)
  cmake_parse_arguments(M "" "" "DEPS;EXCLUDE;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/src/${dir}/${ex}/")
  endforeach()
  add_library(${name} STATIC ${srcs} ${M_EXTRA_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PUBLIC custodex_options ${M_DEPS})
  if(CUSTODEX_TESTS)
    file(GLOB_RECURSE tsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    foreach(ex IN LISTS M_EXCLUDE)
      list(FILTER tsrcs EXCLUDE REGEX "/tests/${dir}/${ex}/")
    endforeach()
    if(WIN32)
      set(portable)
      foreach(src IN LISTS tsrcs)
        file(RELATIVE_PATH unit ${CMAKE_SOURCE_DIR} ${src})
        custodex_linux_only_test(${unit} linux_only)
        if(NOT linux_only)
          list(APPEND portable ${src})
        endif()
      endforeach()
      set(tsrcs ${portable})
    endif()
    set(display_srcs ${tsrcs})
    list(FILTER display_srcs INCLUDE REGEX "${custodex_display_test_pattern}")
    list(FILTER tsrcs EXCLUDE REGEX "${custodex_display_test_pattern}")
    set(slow_srcs ${tsrcs})
    list(FILTER slow_srcs INCLUDE REGEX "${custodex_slow_test_pattern}")
    list(FILTER tsrcs EXCLUDE REGEX "${custodex_slow_test_pattern}")
    custodex_test_program(test_${name} ${name} fast "${tsrcs}")
    if(CUSTODEX_SLOW_TESTS)
      custodex_test_program(test_${name}_slow ${name} slow "${slow_srcs}")
      custodex_test_program(test_${name}_display ${name} screen "${display_srcs}")
    endif()
  endif()
endfunction()
