# The Windows zip: the programs and the German read-me in one folder, as a
# user unpacks it beside his update package. `cpack -G ZIP` in the cross
# build makes ve2upd-VERSION-win64.zip from the programs built before.
if(NOT CMAKE_STRIP MATCHES "mingw32-strip$")
  # The host's strip would not know the Windows files.
  message(FATAL_ERROR "The Windows zip needs the MinGW strip, not '${CMAKE_STRIP}'")
endif()

# Packing takes the programs as they are built and builds nothing else:
# not the unit suite, which the zip does not hold.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS ve2upd-cli RUNTIME DESTINATION .)
# The window program, once the build has it.
if(TARGET ve2upd)
  install(TARGETS ve2upd RUNTIME DESTINATION .)
endif()
install(FILES dist/windows/LIESMICH.txt DESTINATION .)

set(CPACK_PACKAGE_NAME ve2upd)
set(CPACK_PACKAGE_VENDOR "ve2upd")
set(CPACK_PACKAGE_FILE_NAME ve2upd-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
