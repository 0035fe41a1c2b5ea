# The Windows program: the Win32 window and the resources, with the runtime linked in
# so that quorvast.exe stands alone. Included from the top-level CMakeLists.txt, once the
# layers' folders have made their targets.

# The conversion reads and writes security descriptors through advapi32. With mingw-w64 it
# is loaded at the first conversion, not at start, as the window's DLLs are below.
if(MINGW)
  quorvast_delay_imports(QUORVAST_REPLACE_DLLS advapi32)
  add_custom_target(quorvast_replace_dlls DEPENDS ${QUORVAST_REPLACE_DLLS})
  add_dependencies(quorvast_replace quorvast_replace_dlls)
  target_link_libraries(quorvast_replace PUBLIC ${QUORVAST_REPLACE_DLLS})
else()
  target_link_libraries(quorvast_replace PUBLIC advapi32)
endif()

# The Win32 window: user32, gdi32, comdlg32 and shell32 (files dropped from Explorer) only.
add_library(quorvast_ui_win32 STATIC
  src/ui/win32/main_window.cpp
  src/ui/win32/open_dialog.cpp
)
if(MINGW)
  # Those DLLs are loaded when the window first needs them, not at start: command-line
  # mode loads kernel32 and the C runtime only. Under Wine without a display that takes its
  # start-up from 0.16-0.19 s to 0.03-0.05 s, the time of a program that only copies a file.
  quorvast_delay_imports(QUORVAST_WINDOW_DLLS user32 gdi32 comdlg32 shell32)
  add_custom_target(quorvast_window_dlls DEPENDS ${QUORVAST_WINDOW_DLLS})
  add_dependencies(quorvast_ui_win32 quorvast_window_dlls)
  target_link_libraries(quorvast_ui_win32 PUBLIC quorvast_ui ${QUORVAST_WINDOW_DLLS})
else()
  target_link_libraries(quorvast_ui_win32 PUBLIC quorvast_ui user32 gdi32 comdlg32 shell32)
endif()

target_sources(quorvast PRIVATE
  src/ui/win32/window_win32.cpp
  src/app/quorvast.rc
)
target_link_libraries(quorvast PRIVATE quorvast_ui_win32)
# A GUI-subsystem program: started from Explorer, it opens no console.
set_target_properties(quorvast PROPERTIES WIN32_EXECUTABLE ON)
# The version resource carries the project's one version, as --version prints it.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/quorvast_version.h CONTENT
"#define QUORVAST_VERSION_MAJOR @PROJECT_VERSION_MAJOR@
#define QUORVAST_VERSION_MINOR @PROJECT_VERSION_MINOR@
#define QUORVAST_VERSION_TEXT \"@PROJECT_VERSION@\"
" @ONLY)
target_include_directories(quorvast PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/src/app/quorvast.rc TARGET_DIRECTORY quorvast
  APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/app/quorvast.manifest
  ${CMAKE_CURRENT_SOURCE_DIR}/src/app/quorvast.ico)
if(MINGW)
  # wmain as the entry; the stack protector's guard (see cmake/hardening.cmake).
  target_link_options(quorvast PRIVATE -municode)
  target_sources(quorvast PRIVATE src/app/process_start_win32.cpp)
endif()
if(MSVC)
  # The manifest comes from the resource script, not from the linker.
  target_link_options(quorvast PRIVATE /MANIFEST:NO)
endif()
