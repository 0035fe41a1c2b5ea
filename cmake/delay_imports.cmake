# Delay-import libraries for mingw-w64: a DLL linked through one is loaded at the first call
# into it rather than when the program starts. GNU ld has no option for that; dlltool makes
# such a library from a list of the DLL's exports, which comes here from mingw-w64's own
# import library of the DLL, whole, so that a new call into it needs nothing here.
#   quorvast_delay_imports(OUT user32 gdi32 ...) sets OUT to the libraries, made at build time.
# Run as a script (cmake -P) with NM, IMPORT_LIB, DLL and DEF, it writes DLL's list of exports.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} could not read ${IMPORT_LIB}")
  endif()
  # Each export has an import address named __imp_NAME.
  string(REGEX MATCHALL "[^\n]* I __imp_[^\n]+" entries "${symbols}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".* I __imp_" "" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  if(NOT names)
    message(FATAL_ERROR "${IMPORT_LIB} lists no exports")
  endif()
  list(SORT names)
  list(JOIN names "\n" lines)
  file(WRITE ${DEF} "LIBRARY ${DLL}\nEXPORTS\n${lines}\n")
  return()
endif()

set(QUORVAST_DELAY_IMPORTS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quorvast_delay_imports out)
  if(NOT CMAKE_DLLTOOL OR NOT CMAKE_NM)
    message(FATAL_ERROR "delay imports need dlltool and nm (binutils-mingw-w64)")
  endif()
  set(libraries)
  foreach(dll IN LISTS ARGN)
    find_library(QUORVAST_IMPORT_LIB_${dll} NAMES ${dll} REQUIRED)
    set(dir ${CMAKE_BINARY_DIR}/delay_imports)
    set(def ${dir}/${dll}.def)
    set(library ${dir}/lib${dll}_delay.a)
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DIMPORT_LIB=${QUORVAST_IMPORT_LIB_${dll}}
              -DDLL=${dll}.dll -DDEF=${def} -P ${QUORVAST_DELAY_IMPORTS_SCRIPT}
      COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-delaylib ${library}
      DEPENDS ${QUORVAST_IMPORT_LIB_${dll}} ${QUORVAST_DELAY_IMPORTS_SCRIPT}
      COMMENT "Making the delay-import library of ${dll}.dll"
      VERBATIM)
    list(APPEND libraries ${library})
  endforeach()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()
