# TOOLS/age.exe in a real console (wineconsole) on a private Xvfb, against the reference age tool.
add_test(NAME AgeConsoleWindow
         COMMAND /usr/bin/python3 -m unittest -v age_console_window_test
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(AgeConsoleWindow PROPERTIES LABELS "screen;custodex_age_console" TIMEOUT 600
  ENVIRONMENT "CUSTODEX_AGE_EXE=$<TARGET_FILE:custodex-age>")
add_dependencies(custodex_test_programs custodex-age)
