# Proves that the Windows build refuses a path made from narrow text: with the header that every
# Windows unit is given first, the allowed ways (wide text, UTF-8 as char8_t, literals) compile, and
# every way from a std::string or std::string_view (narrow_path.cxx, the lines marked "refused")
# fails on its own line.
# Usage: cmake -DCXX=mingw-compiler -DSOURCE_DIR=project -P check_narrow_path.cmake
set(unit ${SOURCE_DIR}/tests/platform/compile/narrow_path.cxx)
set(flags -std=gnu++23 -fsyntax-only -include ${SOURCE_DIR}/src/platform/text_paths.hpp)
execute_process(COMMAND ${CXX} ${flags} -DALLOWED -x c++ ${unit} RESULT_VARIABLE status ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The allowed ways to a path do not compile:\n${out}")
endif()
execute_process(COMMAND ${CXX} ${flags} -x c++ ${unit} RESULT_VARIABLE status ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "Paths made from narrow text compile")
endif()
# The allowed part compiles, so every error comes from a refused line: each refused line must have
# its own.
file(READ ${unit} text)
string(REGEX MATCHALL "// refused" refused "${text}")
list(LENGTH refused expected)
string(REGEX MATCHALL "narrow_path\\.cxx:[0-9]+:[0-9]+: error:" errors "${out}")
set(failed_lines)
foreach(error IN LISTS errors)
  string(REGEX REPLACE "narrow_path\\.cxx:([0-9]+):.*" "\\1" line "${error}")
  list(APPEND failed_lines ${line})
endforeach()
list(REMOVE_DUPLICATES failed_lines)
list(LENGTH failed_lines failed)
if(expected LESS 10 OR NOT failed EQUAL expected)
  message(FATAL_ERROR "Of ${expected} ways to a path from narrow text, ${failed} fail to compile "
                      "(lines ${failed_lines}):\n${out}")
endif()
