# Installing: the two programs, the default data in share/snowfall (the show
# finds it there, relative to its own location), a desktop entry with its
# icon and a manual page for each program. `cpack -G DEB` packages the same.
include(GNUInstallDirs)

install(TARGETS snowfall snowfall-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/snowfall)
# The desktop entry and the icon go where desktops look for them, under the
# data root, even when the data go elsewhere (share/games).
install(FILES ${PROJECT_SOURCE_DIR}/dist/snowfall.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/snowfall.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/128x128/apps)
install(FILES ${PROJECT_SOURCE_DIR}/man/snowfall.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/man/snowfall-tool.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME snowfall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "snowfall developers <snowfall@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "real-time demo: an XM tune and a flight through a snowing winter village")
set(CPACK_PACKAGE_DESCRIPTION
    "A re-creation of a 1990s PC demo: a software 3D engine flies a camera through a snowing village in 320x200 with 256 colours while an XM tune plays. Includes the show's data and snowfall-tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# dpkg-shlibdeps works out the libraries the programs link (SDL2, libxmp,
# libpng and the C++ runtime); ffmpeg is needed only for --record.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
include(CPack)
