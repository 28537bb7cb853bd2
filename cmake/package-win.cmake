# The Windows zip: the programs and the read-mes (LIESMICH.txt in German,
# README.txt in English) in one folder, as a user unpacks it beside his
# update package. `cpack -G ZIP` in the cross build makes
# ve2upd-VERSION-win64.zip from the programs built before.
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
install(FILES dist/windows/LIESMICH.txt dist/windows/README.txt DESTINATION .)

set(CPACK_PACKAGE_NAME ve2upd)
set(CPACK_PACKAGE_VENDOR "ve2upd")
set(CPACK_PACKAGE_FILE_NAME ve2upd-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The installer beside the zip: `cmake --build BUILD --target setup` makes
# ve2upd-VERSION-setup.exe with NSIS's makensis (Debian's `nsis`) from
# dist/windows/ve2upd.nsi and the programs, stripped as in the zip.
find_program(VE2_MAKENSIS makensis)
set(VE2_SETUP ${CMAKE_BINARY_DIR}/ve2upd-${PROJECT_VERSION}-setup.exe)
set(VE2_SETUP_FILES ${CMAKE_BINARY_DIR}/setup-files)
if(VE2_MAKENSIS AND TARGET ve2upd)
  add_custom_command(OUTPUT ${VE2_SETUP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VE2_SETUP_FILES}
    COMMAND ${CMAKE_STRIP} -o ${VE2_SETUP_FILES}/ve2upd.exe $<TARGET_FILE:ve2upd>
    COMMAND ${CMAKE_STRIP} -o ${VE2_SETUP_FILES}/ve2upd-cli.exe $<TARGET_FILE:ve2upd-cli>
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/dist/windows/LIESMICH.txt
            ${PROJECT_SOURCE_DIR}/dist/windows/README.txt ${VE2_SETUP_FILES}/
    # -WX: a warning (a text or a file missing) fails the build.
    COMMAND ${VE2_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION} -DFILES=${VE2_SETUP_FILES}
            -DOUTFILE=${VE2_SETUP} ${PROJECT_SOURCE_DIR}/dist/windows/ve2upd.nsi
    DEPENDS ve2upd ve2upd-cli ${PROJECT_SOURCE_DIR}/dist/windows/ve2upd.nsi
            ${PROJECT_SOURCE_DIR}/dist/windows/LIESMICH.txt ${PROJECT_SOURCE_DIR}/dist/windows/README.txt
            ${PROJECT_SOURCE_DIR}/dist/ve2upd.ico
    COMMENT "Windows installer ve2upd-${PROJECT_VERSION}-setup.exe"
    VERBATIM)
  add_custom_target(setup DEPENDS ${VE2_SETUP})
else()
  add_custom_target(setup
    COMMAND ${CMAKE_COMMAND} -E echo "The installer needs makensis (apt-get install nsis) and the window program."
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
