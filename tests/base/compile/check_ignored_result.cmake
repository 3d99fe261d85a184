# Proves that ignoring a Result stops the build: the same unit compiles when it looks at the Result
# and fails, naming the attribute, when it drops it.
# Usage: cmake -DCXX=compiler -DSOURCE_DIR=project -P check_ignored_result.cmake
set(unit ${SOURCE_DIR}/tests/base/compile/ignored_result.cxx)
set(flags -std=gnu++23 -fsyntax-only -Werror=unused-result -I${SOURCE_DIR}/src)
execute_process(COMMAND ${CXX} ${flags} -DLOOKS=1 -x c++ ${unit} RESULT_VARIABLE status ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "A unit that uses its Result does not compile:\n${out}")
endif()
execute_process(COMMAND ${CXX} ${flags} -DLOOKS=0 -x c++ ${unit} RESULT_VARIABLE status ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "A unit that ignores a Result compiles")
endif()
if(NOT out MATCHES "nodiscard")
  message(FATAL_ERROR "The unit failed for another reason than the ignored Result:\n${out}")
endif()
