# Tests of the Win32 window: its pieces, and the real quorvast.exe driven from outside
# as a user would drive it. Included from the top-level CMakeLists.txt.
add_executable(window_tests
  src/ui/win32/open_dialog_test.cpp
  src/ui/win32/window_win32_test.cpp
)
target_link_libraries(window_tests PRIVATE quorvast_ui_win32 quorvast_testing GTest::gtest_main)
add_dependencies(window_tests quorvast)
quorvast_add_tests(window_tests)
# The window test waits for the window and the dialog without a time limit of its own.
set_tests_properties(window_tests PROPERTIES TIMEOUT 600)

# The program tests read quorvast.exe's version resource.
target_link_libraries(app_tests PRIVATE version)
