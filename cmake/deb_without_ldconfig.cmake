# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): takes out of the
# .deb the postinst and postrm that CPack writes, to call ldconfig, for any shared object
# under /usr/lib. The package's one shared object is the window module, a private plugin
# in /usr/lib/quorvast that nothing links against and ldconfig never reads; with those
# scripts lintian warns (maintscript-calls-ldconfig) and `apt remove` leaves the package
# listed until it is purged. A script that does anything besides ldconfig is kept.

# Sets `out` to whether the maintainer script `file` does nothing but call ldconfig, as the
# ones CPack writes: a shell script whose one command, maybe under an `if`, is ldconfig.
function(only_calls_ldconfig file out)
  file(STRINGS ${file} lines)
  set(commands)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#!/bin/sh$" OR line STREQUAL "set -e"
       OR line MATCHES "^if \\[ \"\\$1\" = \"[a-z]+\" \\]; then$" OR line STREQUAL "fi")
      continue()
    endif()
    list(APPEND commands "${line}")
  endforeach()
  if(commands STREQUAL "ldconfig")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  set(removed)
  foreach(script postinst postrm)
    set(file ${tree}/DEBIAN/${script})
    if(EXISTS ${file})
      only_calls_ldconfig(${file} ldconfig_only)
      if(ldconfig_only)
        file(REMOVE ${file})
        list(APPEND removed ${script})
      endif()
    endif()
  endforeach()
  if(removed)
    # As CPack made it: gzip, and every file owned by root.
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    list(JOIN removed " and " names)
    message(STATUS "${package}: without the ldconfig ${names}")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
