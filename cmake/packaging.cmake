# Install rules and the packages CPack makes from them: on Linux a .deb (cpack -G DEB),
# on Windows a zip (cpack -G ZIP). Included from the top-level CMakeLists.txt after every
# target.

set(CPACK_PACKAGE_NAME quorvast)
set(CPACK_PACKAGE_VENDOR "quorvast")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "flattens the text files of web sites (CSS, JavaScript, HTML) into one line")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUORVAST_HOMEPAGE})
set(CPACK_STRIP_FILES ON)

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

  # The package's change log, as Debian keeps one for a native package.
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog)
  configure_file(dist/debian/changelog ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${QUORVAST_GZIP} -9nkf ${changelog}
    DEPENDS ${changelog} VERBATIM)
  add_custom_target(quorvast_changelog ALL DEPENDS ${changelog}.gz)
  install(FILES dist/debian/copyright ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The .deb: always under /usr, whatever prefix the build folder installs to.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quorvast developers <quorvast@example.org>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # CPack puts the summary above this as the synopsis.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"quorvast turns a style sheet, a script or a page into a single line, in place:
in every line tabs become spaces, white space is trimmed from both ends and
runs of spaces shrink to one, then the lines are joined. The previous content
stays beside the file as FILE.bak, and a failure never loses a byte.
Given one file name it converts that file; otherwise it opens a small window
(Qt 6) whose file dialog converts several files at once. The interface is in
Russian.")
  # Packages the .deb needs beyond the libraries it links, one entry each, with why.
  set(QUORVAST_DEB_DEPENDS
    fonts-liberation2  # the face that answers the buttons' "Courier New"
    qt6-translations-l10n  # Qt's own Russian texts: the file dialog, the message boxes
  )
  # The libraries the program and the module link (Qt 6 among them), as dpkg-shlibdeps
  # finds them, come on top.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  list(JOIN QUORVAST_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  # No maintainer scripts: the ldconfig calls CPack adds for the module come out again.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_without_ldconfig.cmake)
else()
  # The zip: quorvast.exe, which needs nothing beside it, a read-me and the licence, both
  # opening with a double click (CR LF, and the read-me UTF-8 with a byte order mark, as
  # Notepad reads it).
  install(TARGETS quorvast RUNTIME DESTINATION .)
  set(readme ${CMAKE_CURRENT_BINARY_DIR}/dist/readme.txt)
  configure_file(dist/windows/readme.txt ${readme} @ONLY NEWLINE_STYLE CRLF)
  set(licence ${CMAKE_CURRENT_BINARY_DIR}/dist/LICENSE.txt)
  configure_file(LICENSE ${licence} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${readme} ${licence} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quorvast-${PROJECT_VERSION}-win64)
endif()

include(CPack)
