# Installed use: the programs in bin/, a desktop entry with its icon, and a
# Debian package built by CPack from the same rules.
include(GNUInstallDirs)

install(TARGETS ve2upd ve2upd-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ve2sim)
  install(TARGETS ve2sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(NOT WIN32)
  install(FILES dist/ve2upd.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES dist/ve2upd.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  install(FILES dist/ve2upd-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ve2upd.xml)
endif()

set(CPACK_PACKAGE_NAME ve2upd)
set(CPACK_PACKAGE_VENDOR "ve2upd")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware-Update für die Zentrale über LocoNet")
set(CPACK_PACKAGE_DESCRIPTION
    "Schreibt neue Firmware und Daten aus einem Update-Paket (*.ZRU) in die Zentrale: Fensterprogramm ve2upd, Kommandozeile ve2upd-cli und das simulierte Gerät ve2sim.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ve2upd developers <ve2upd@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Qt libraries and everything else the programs link come from the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

if(VE2_BUILD_TESTS AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  find_program(VE2_DPKG_DEB dpkg-deb)
  if(VE2_DPKG_DEB)
    add_test(NAME debian_package
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install/deb_test.sh ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set_tests_properties(debian_package PROPERTIES LABELS install TIMEOUT 300)
  endif()
endif()
