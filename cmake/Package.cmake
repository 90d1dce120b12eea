# Install rules and the Debian package (cpack -G DEB in the build folder): the programs in
# bin, the demo product under share/updater with a relative link to the installed updater (so
# it also runs from an unpacked package), a desktop entry, an icon, compressed manual pages,
# bash completion, the guides, the copyright file and the changelog.
set(CMAKE_INSTALL_DOCDIR share/doc/updater)
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(UPDATER_PACKAGE_MAINTAINER "Updater maintainers <updater@example.org>" CACHE STRING
  "Maintainer of the Debian package, as Name <address>")

set(packaged_programs updater boardsim listcrypt updaterctl lpcfile productcheck updater-records)
# The station window is built where its sources are present; the package carries it then.
if(TARGET updater-station)
  list(APPEND packaged_programs updater-station)
endif()
install(TARGETS ${packaged_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
# Manual pages and the changelog are installed compressed, without a time stamp in the
# compressed file so that two builds give the same package.
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${packaging_out}/changelog @ONLY)
# One manual page for each program in the package, and none for a program it does not carry.
set(manual_pages ${packaged_programs} updater-demo)
list(TRANSFORM manual_pages PREPEND ${PROJECT_SOURCE_DIR}/packaging/man/)
list(TRANSFORM manual_pages APPEND .1)
set(compressed_files)
foreach(source IN LISTS manual_pages ITEMS ${packaging_out}/changelog)
  get_filename_component(name ${source} NAME)
  set(compressed ${packaging_out}/gz/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${packaging_out}/gz/${name}
    COMMAND gzip -9nf ${packaging_out}/gz/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed_files ${compressed})
endforeach()
add_custom_target(package_documents ALL DEPENDS ${compressed_files})
list(FILTER compressed_files INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${compressed_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_out}/gz/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# One completion file serves every program; bash loads it under the name of the command.
set(completion_destination ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/updater DESTINATION ${completion_destination})
foreach(program IN LISTS packaged_programs ITEMS updater-demo)
  if(program STREQUAL "updater")
    continue()
  endif()
  file(CREATE_LINK updater ${packaging_out}/completion-${program} SYMBOLIC)
  install(FILES ${packaging_out}/completion-${program} DESTINATION ${completion_destination}
    RENAME ${program})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/authoring.md
  ${PROJECT_SOURCE_DIR}/docs/operating.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME updater)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Updater project")
set(CPACK_PACKAGE_CONTACT "${UPDATER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for boards on a serial, UDP or TCP link")
# The extended description: lines of at most 80 characters, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION
  "Runs the scripts of a product folder to identify a board and program its\n\
components (Intel HEX images, serial boot loader command files, JTAG scan\n\
sets), with a window or unattended. Comes with a simulated board, a product\n\
folder checker, the list file tool, the boot loader command file maker, a\n\
remote controller, a reader of the run records and a demo product.")
if(TARGET updater-station)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
    "\nA station window programs many boards at once, one updater for each bay.")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run records (the updater and updater-records) load their database driver as a plug-in, which
# the library scan cannot see.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-sqlite, libqt6sql6-psql")
set(CPACK_STRIP_FILES ON)
include(CPack)
