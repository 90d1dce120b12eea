# Install rules and the Debian package (cpack -G DEB in the build folder): the programs in
# bin, the demo product under share/updater with a relative link to the installed updater (so
# it also runs from an unpacked package), a desktop entry, an icon, manual pages and the guides.
set(CMAKE_INSTALL_DOCDIR share/doc/updater)
include(GNUInstallDirs)

install(TARGETS updater boardsim listcrypt updaterctl lpcfile productcheck
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/updater-demo DESTINATION ${CMAKE_INSTALL_BINDIR})

set(demo_destination ${CMAKE_INSTALL_DATADIR}/updater/demo-product)
# Updater.ini holds one station's link settings (scripts/run.sh writes one); it is not shipped.
install(DIRECTORY ${PROJECT_BINARY_DIR}/examples/demo-product/ DESTINATION ${demo_destination}
  PATTERN updater EXCLUDE
  PATTERN Updater.ini EXCLUDE)
set(demo_link ${PROJECT_BINARY_DIR}/packaging/updater)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
file(RELATIVE_PATH to_bin /${demo_destination} /${CMAKE_INSTALL_BINDIR}/updater)
file(CREATE_LINK ${to_bin} ${demo_link} SYMBOLIC)
install(FILES ${demo_link} DESTINATION ${demo_destination})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/updater.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/updater.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
file(GLOB manual_pages ${PROJECT_SOURCE_DIR}/packaging/man/*.1)
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/authoring.md
  ${PROJECT_SOURCE_DIR}/docs/operating.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Updater project")
set(CPACK_PACKAGE_CONTACT "Updater maintainers <updater@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for boards on a serial, UDP or TCP link")
set(CPACK_PACKAGE_DESCRIPTION
  "Runs the scripts of a product folder to identify a board and program its components\n\
(Intel HEX images, serial boot loader command files, JTAG scan sets), with a window or\n\
unattended. Comes with a simulated board, a product folder checker, the list file tool,\n\
the boot loader command file maker, a remote controller and a demo product.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
