# Installing: the show in games and snowfall-tool in bin
# (cmake/InstallDirs.cmake), the default data in share/snowfall (the show
# finds it there, relative to its own location), a desktop entry with its
# icon, a gzipped manual page for each program, and the copyright and
# changelog in share/doc/snowfall. `cpack -G DEB` packages the same, with the
# programs stripped and their debug symbols in a package of their own.
install(TARGETS snowfall RUNTIME DESTINATION ${SNOWFALL_INSTALL_GAMESDIR})
install(TARGETS snowfall-tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/snowfall)
# The desktop entry and the icon go where desktops look for them, under the
# data root, even when the data go elsewhere (share/games).
install(FILES ${PROJECT_SOURCE_DIR}/dist/snowfall.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/snowfall.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/128x128/apps)

# The one contact of the package, its changelog and its copyright file.
set(SNOWFALL_MAINTAINER "snowfall developers <snowfall@localhost>")

# Files made from the sources with the project's version and contact, then
# gzipped: -9 for the smallest file, -n for no name or time stamp inside, so
# that the same source always gives the same bytes.
find_program(SNOWFALL_GZIP gzip REQUIRED)
set(packaged ${CMAKE_BINARY_DIR}/packaged)
set(gzipped "")
function(snowfall_gzipped source name)
  configure_file(${source} ${packaged}/${name} @ONLY)
  add_custom_command(OUTPUT ${packaged}/${name}.gz
    COMMAND ${SNOWFALL_GZIP} -9nkf ${packaged}/${name}
    DEPENDS ${packaged}/${name}
    COMMENT "Compressing ${name}")
  set(gzipped ${gzipped} ${packaged}/${name}.gz PARENT_SCOPE)
endfunction()
snowfall_gzipped(${PROJECT_SOURCE_DIR}/man/snowfall.6 snowfall.6)
snowfall_gzipped(${PROJECT_SOURCE_DIR}/man/snowfall-tool.1 snowfall-tool.1)
snowfall_gzipped(${PROJECT_SOURCE_DIR}/dist/changelog.in changelog)
add_custom_target(packaged_docs ALL DEPENDS ${gzipped})
install(FILES ${packaged}/snowfall.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${packaged}/snowfall-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file in Debian's machine-readable format, its licence text
# taken from LICENSE: the permission paragraphs after the copyright line,
# each line indented by one space and each blank line a lone full stop.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c) ...' line followed by the licence's text")
endif()
set(SNOWFALL_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" licence_text)
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " SNOWFALL_LICENCE_TEXT " ${licence_text}")
configure_file(${PROJECT_SOURCE_DIR}/dist/copyright.in ${packaged}/copyright @ONLY)
install(FILES ${packaged}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where lintian looks for the package's own overrides, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/dist/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME snowfall)

set(CPACK_PACKAGE_NAME snowfall)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SNOWFALL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "real-time demo: an XM tune and a flight through a snowing winter village")
# Lines of at most 79 columns: the package's control file indents each by one.
set(CPACK_PACKAGE_DESCRIPTION [[
A re-creation of a 1990s PC demo: a software 3D engine flies a camera through
a textured, snowing village in 320x200 with 256 colours while an XM tune
plays. The show runs in a window with sound, or headless to PNG frames, to a
video through ffmpeg, or as a timedemo.
Includes the show's data and snowfall-tool, which makes and inspects them.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# dpkg-shlibdeps works out the libraries the programs link (SDL2, libxmp,
# libpng and the C++ runtime); ffmpeg is needed only for --record.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
# The programs are stripped; their debug symbols go to
# snowfall-dbgsym_VERSION_ARCH.ddeb beside the package, under
# /usr/lib/debug/.build-id, where gdb finds them by the programs' build ids.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebugPackage.cmake)
include(CPack)
