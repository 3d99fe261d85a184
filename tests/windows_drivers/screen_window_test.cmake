# The Windows screen window under wine on a private Xvfb (screen_window_test.py), one test per class
# so that a failure names its concern.
foreach(case RenderTest AnswerTest FormTest FailureTest DpiTest)
  add_test(NAME ScreenWindow.${case}
           COMMAND /usr/bin/python3 -m unittest -v screen_window_test.${case}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(ScreenWindow.${case} PROPERTIES
    LABELS "screen;custodex_screen" TIMEOUT 600
    ENVIRONMENT "CUSTODEX_SCREEN_DRIVER=$<TARGET_FILE:custodex_screen_driver>")
endforeach()
