# Installed use: the programs in bin/, their manual pages, a desktop entry
# with its icons and AppStream data, and a Debian package built by CPack from
# the same rules.
include(GNUInstallDirs)

install(TARGETS ve2upd ve2upd-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ve2sim)
  install(TARGETS ve2sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(NOT WIN32)
  set(VE2_ICONS ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES dist/ve2upd.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # 32 pixels come from the window icon's own pixels, which are sharper at
  # that size; the others are drawn from the vector.
  install(FILES dist/ve2upd.png DESTINATION ${VE2_ICONS}/32x32/apps)
  foreach(size 48 64 128 256)
    install(FILES dist/icons/ve2upd-${size}.png DESTINATION ${VE2_ICONS}/${size}x${size}/apps RENAME ve2upd.png)
  endforeach()
  install(FILES dist/icons/ve2upd.svg DESTINATION ${VE2_ICONS}/scalable/apps)
  install(FILES dist/ve2upd-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ve2upd.xml)
  # Software centres find the component by the file's name.
  install(FILES dist/ve2upd.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          RENAME example.c_seed_50acb006.ve2upd.metainfo.xml)

  # Manual pages and the changelog go compressed, without name and time
  # stamp, so the package is the same on every build.
  find_program(VE2_GZIP gzip REQUIRED)
  set(VE2_DIST_GEN ${PROJECT_BINARY_DIR}/dist)
  set(VE2_COMPRESSED)
  # English pages where man looks without a language (C, English and every
  # other language), German ones where man looks for a German locale.
  foreach(lang en de)
    if(lang STREQUAL "en")
      set(VE2_MAN_DIR ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      set(VE2_MAN_DIR ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
    endif()
    foreach(page ve2upd ve2upd-cli ve2sim)
      configure_file(dist/man/${lang}/${page}.1 ${VE2_DIST_GEN}/man/${lang}/${page}.1 @ONLY)
      list(APPEND VE2_COMPRESSED ${VE2_DIST_GEN}/man/${lang}/${page}.1.gz)
      install(FILES ${VE2_DIST_GEN}/man/${lang}/${page}.1.gz DESTINATION ${VE2_MAN_DIR})
    endforeach()
  endforeach()
  configure_file(dist/changelog ${VE2_DIST_GEN}/changelog COPYONLY)
  list(APPEND VE2_COMPRESSED ${VE2_DIST_GEN}/changelog.gz)
  foreach(gz IN LISTS VE2_COMPRESSED)
    string(REGEX REPLACE "\\.gz$" "" VE2_PLAIN ${gz})
    add_custom_command(OUTPUT ${gz} COMMAND ${VE2_GZIP} -9nkf ${VE2_PLAIN} DEPENDS ${VE2_PLAIN} VERBATIM)
  endforeach()
  add_custom_target(ve2_compressed_docs ALL DEPENDS ${VE2_COMPRESSED})
  install(FILES ${VE2_DIST_GEN}/changelog.gz dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ve2upd)
set(CPACK_PACKAGE_VENDOR "ve2upd")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware-Update für die Zentrale über LocoNet")
set(CPACK_PACKAGE_DESCRIPTION "Schreibt neue Firmware und Daten aus einem Update-Paket (*.ZRU) in die
Zentrale, über einen seriellen Port und ein LocoNet-Interface oder über
einen LocoNet-over-TCP-Server. Das Paket enthält das Fensterprogramm
ve2upd, die Kommandozeile ve2upd-cli und das simulierte Gerät ve2sim.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ve2upd developers <maintainers@users.noreply.c-seed-50acb006.example>")
# No licence grants rights to the programs (see the copyright file).
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/electronics)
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
