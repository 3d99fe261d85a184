# The native dialogs on an X display under wine (dialogs_window_test.py): the test starts its own
# Xvfb and runs custodex_dialogs_driver in a wine desktop of its own.
add_test(NAME WindowsDialogs.OnDisplay
         COMMAND /usr/bin/python3 -m unittest -v dialogs_window_test
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(WindowsDialogs.OnDisplay PROPERTIES
  LABELS "screen;custodex_screen" TIMEOUT 600
  ENVIRONMENT "CUSTODEX_DIALOGS_DRIVER=$<TARGET_FILE:custodex_dialogs_driver>")
