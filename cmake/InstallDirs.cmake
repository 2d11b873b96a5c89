# Where installing puts things: GNU's directories, and the show itself in
# games (/usr/games in the Debian package), where the games section keeps
# its programs. snowfall-tool makes and inspects data rather than plays, so
# it stays with the other commands in bin.
include(GNUInstallDirs)
set(SNOWFALL_INSTALL_GAMESDIR games CACHE STRING
    "Folder of the show's program, under the install prefix or absolute")
