# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS): puts the
# debug-symbol package (NAME-dbgsym_VERSION_ARCH.ddeb) in the shape Debian's
# own have. CPack writes its md5sums with the paths of its staging folder and
# leaves the symbol files executable and the package without documentation;
# here the md5sums name the files as installed, the symbol files are plain
# data (0644) and /usr/share/doc/NAME-dbgsym points to NAME's folder, which
# the package depends on at the same version. (A debug package holds nothing
# but symbols, so it cannot carry lintian overrides of its own: its contact is
# NAME's, overridden there.)
find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "/${CPACK_PACKAGE_NAME}-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(root ${package}.contents)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${dpkg_deb} --raw-extract ${package} ${root} COMMAND_ERROR_IS_FATAL ANY)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/usr/*)
  list(SORT files)
  set(md5sums "")
  foreach(f IN LISTS files)
    file(CHMOD ${root}/${f} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 ${root}/${f} sum)
    string(APPEND md5sums "${sum}  ${f}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CHMOD ${root}/usr/share ${root}/usr/share/doc DIRECTORY_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(CREATE_LINK ${CPACK_PACKAGE_NAME} ${root}/usr/share/doc/${CPACK_PACKAGE_NAME}-dbgsym SYMBOLIC)

  execute_process(COMMAND ${dpkg_deb} --root-owner-group --build ${root} ${package}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
