# Installing and packaging: the programs in PREFIX/bin (tev386, cmdrelay and
# the tev command), the script library and its key documentation file in
# PREFIX/share/tev/lib, where an installed tev386 looks for it, and the
# manual page. CPack turns the same tree into a Debian package under /usr.

# The build revision that --version shows, refreshed on every build.
set(TEV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(tev_revision
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUT=${TEV_GENERATED_DIR}/tev_revision.h -P ${CMAKE_SOURCE_DIR}/cmake/revision.cmake
  BYPRODUCTS ${TEV_GENERATED_DIR}/tev_revision.h
  COMMENT "" VERBATIM)
add_dependencies(tev_dos tev_revision)
target_include_directories(tev_dos PRIVATE ${TEV_GENERATED_DIR})

install(TARGETS tev386 RUNTIME DESTINATION bin)
if(TARGET cmdrelay)
  install(TARGETS cmdrelay RUNTIME DESTINATION bin)
endif()
install(PROGRAMS cmake/tev.sh DESTINATION bin RENAME tev)
# The sources only: byte-compiled files start no faster in a whole run.
install(DIRECTORY lib/ DESTINATION share/tev/lib
        FILES_MATCHING PATTERN "*.kl" PATTERN "*.doc")
install(FILES doc/tev.1 DESTINATION share/man/man1)
install(FILES README.md DESTINATION share/doc/tev)

set(CPACK_PACKAGE_NAME tev)
set(CPACK_PACKAGE_VENDOR "tev developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programmable text editor for programmers")
set(CPACK_PACKAGE_DESCRIPTION "tev is a programmable text editor for the console, with Kiln, a\n\
small scripting language embedded in it. It runs in any terminal, or\n\
without a screen in batch and script mode.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tev developers")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libc6, libstdc++6, libgcc-s1 as linked
include(CPack)
