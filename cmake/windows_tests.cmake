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

# The system's own error texts and what a refusal of text says, and text that converting
# would mangle, under the code pages Wine takes from these locales as well as the one the
# whole run has: 1252 and 932.
foreach(locale_and_code_page en_US.UTF-8:1252 ja_JP.UTF-8:932)
  string(REPLACE ":" ";" pair ${locale_and_code_page})
  list(GET pair 0 locale)
  list(GET pair 1 code_page)
  add_test(NAME replace_tests_cp${code_page} COMMAND replace_tests --gtest_filter=SystemReason.*)
  add_test(NAME app_tests_cp${code_page}
    COMMAND app_tests
      --gtest_filter=Program.RefusedTextSaysWhatItLooksLike:Program.RefusesTextThatConvertingWouldMangle)
  set_tests_properties(replace_tests_cp${code_page} app_tests_cp${code_page} PROPERTIES
    ENVIRONMENT "LANG=${locale};LC_ALL=${locale};QUORVAST_TEST_CODE_PAGE=${code_page}")
endforeach()

# DLLs named as the system's, in planted/ beside the tests, which the window test plants
# beside a copy of quorvast.exe: each leaves a mark when it is loaded
# (src/testing/planted_dll_win32.cpp).
set(QUORVAST_PLANTED_DLLS comdlg32 uxtheme version)
foreach(dll IN LISTS QUORVAST_PLANTED_DLLS)
  add_library(planted_${dll} SHARED src/testing/planted_dll_win32.cpp)
  set_target_properties(planted_${dll} PROPERTIES PREFIX "" OUTPUT_NAME ${dll}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/planted
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/planted)
  if(MINGW)
    target_link_options(planted_${dll} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  add_dependencies(window_tests planted_${dll})
endforeach()
list(JOIN QUORVAST_PLANTED_DLLS "," planted_names)
target_compile_definitions(window_tests PRIVATE QUORVAST_PLANTED_DLLS="${planted_names}")
