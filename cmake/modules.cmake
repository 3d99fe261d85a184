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
# Test units that the Windows build leaves out: the Linux platform tests (tests/platform/*.cpp; the
# Windows ones live in tests/platform/windows), the screen tests on Xvfb, and every unit that
# includes, itself or through a test kit, a POSIX header or a Linux platform unit: those start
# Linux programs (GNU tar, bsdtar, age, sha256sum, python3, custodex-batch killed by signals,
# LD_PRELOAD shims), read /proc or stand in for Linux's mount table.
# Also the name rules' tests that make on disk the names that Windows refuses ("a:b", "CON") and
# expect Linux's error texts, and every unit named *_linux_test.cpp (or *_linux_<slow kind>_test.cpp):
# the cases of a module that check what only Linux has (permission bits, links, results of Linux's
# own tools) or that wine would run for too long. And the creation flow's walk-through, which puts a
# symbolic link among the sources (mingw's library cannot make one).
set(custodex_linux_only_test_pattern
    "(${custodex_display_test_pattern}|_linux(_[a-z]+)?_test\\.cpp$|/tests/platform/[^/]+\\.cpp$|/tests/names/(portable_names|source_folders)_test\\.cpp$|/tests/flows/create_flow_test\\.cpp$)")
set(custodex_posix_include_pattern
    "#include[ \t]*(<(unistd|fcntl|poll|spawn|dirent|grp|pwd|signal|termios|pty|sys/[a-z_]+)\\.h>|\"platform/linux/)")

# Sets `out` to TRUE when the test source or a test header it includes (from tests/) includes a POSIX
# header. Results are remembered per file for the rest of the configuration.
function(custodex_needs_posix file out)
  get_property(known GLOBAL PROPERTY "custodex_posix_${file}" SET)
  if(known)
    get_property(answer GLOBAL PROPERTY "custodex_posix_${file}")
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY "custodex_posix_${file}" FALSE)  # an include cycle ends here
  file(READ ${file} text)
  set(answer FALSE)
  if(text MATCHES "${custodex_posix_include_pattern}")
    set(answer TRUE)
  else()
    get_filename_component(here ${file} DIRECTORY)
    string(REGEX MATCHALL "#include[ \t]*\"[^\"]+\"" includes "${text}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "#include[ \t]*\"([^\"]+)\"" "\\1" name "${line}")
      foreach(candidate ${here}/${name} ${CMAKE_SOURCE_DIR}/tests/${name})
        if(EXISTS ${candidate})
          custodex_needs_posix(${candidate} inner)
          if(inner)
            set(answer TRUE)
          endif()
          break()
        endif()
      endforeach()
      if(answer)
        break()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY "custodex_posix_${file}" ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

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
      list(FILTER tsrcs EXCLUDE REGEX "${custodex_linux_only_test_pattern}")
      set(portable)
      foreach(src IN LISTS tsrcs)
        custodex_needs_posix(${src} posix)
        if(NOT posix)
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
