# Install rules and the packages CPack makes from them: on Linux a .deb (cpack -G DEB),
# on Windows a zip (cpack -G ZIP, set up in cmake/windows.cmake). Included from the
# top-level CMakeLists.txt after every target.

set(CPACK_PACKAGE_NAME quorvast)
set(CPACK_PACKAGE_VENDOR "quorvast")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "flattens the text files of web sites (CSS, JavaScript, HTML) into one line")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUORVAST_HOMEPAGE})
set(CPACK_STRIP_FILES ON)
# Only what the install rules name: the tests and benchmarks are never installed.
set(CPACK_PACKAGE_CHECKSUM "")

if(NOT WIN32)
  install(TARGETS quorvast RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(TARGET quorvast_window_module)
    # A private module, never in bin/: only the program loads it.
    install(TARGETS quorvast_window_module LIBRARY DESTINATION ${QUORVAST_MODULE_DIR})
    # The menu entry starts the window, so it comes with the window only.
    install(FILES dist/quorvast.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES dist/icons/quorvast.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 16 32 48)
      install(FILES dist/icons/quorvast-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME quorvast.png)
    endforeach()
  endif()

  # The manual pages, the version filled in, in plain ASCII (groff's \[uXXXX] for every
  # other character, so that groff renders them without preconv) and compressed as man
  # finds them.
  find_program(QUORVAST_PRECONV preconv REQUIRED)
  find_program(QUORVAST_GZIP gzip REQUIRED)
  set(man_pages)
  foreach(lang en ru)
    if(lang STREQUAL en)
      set(source dist/man/quorvast.1)
      set(section_dir man1)
    else()
      set(source dist/man/${lang}/quorvast.1)
      set(section_dir ${lang}/man1)
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${lang}/quorvast.1)
    configure_file(${source} ${page}.utf8 @ONLY)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND sh -c "\"$1\" -e UTF-8 \"$2\" | sed '/^\\.lf /d' > \"$3\""
        sh ${QUORVAST_PRECONV} ${page}.utf8 ${page}
      COMMAND ${QUORVAST_GZIP} -9nf ${page}
      DEPENDS ${page}.utf8 VERBATIM)
    list(APPEND man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section_dir})
  endforeach()
  add_custom_target(quorvast_man_pages ALL DEPENDS ${man_pages})

  install(FILES dist/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The .deb: always under /usr, whatever prefix the build folder installs to.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quorvast developers <quorvast@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 quorvast turns a style sheet, a script or a page into a single line, in place:
 in every line tabs become spaces, white space is trimmed from both ends and runs
 of spaces shrink to one, then the lines are joined. The previous content stays
 beside the file as FILE.bak, and a failure never loses a byte. Given one file
 name it converts that file; otherwise it opens a small window (Qt 6) whose file
 dialog converts several files at once. The interface is in Russian.")
  # The libraries the program and the module link (Qt 6 among them), as dpkg-shlibdeps
  # finds them, and the face that answers the buttons' "Courier New".
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
  # Qt's own Russian texts (the file dialog's buttons and the like): the window works
  # without them, in English there.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
endif()

include(CPack)
