# What `cmake --install` lays out, and the Debian package (CPack) of it. The
# programs live in one program folder beside their companion files, with
# launchers on the PATH; the menu entry, AppStream metadata, icon, manual
# pages and shell completion go where the desktop and the shell look.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmora)
set(VELMORA_PROGRAM_DIR lib/velmora)
install(TARGETS swfextract RUNTIME DESTINATION ${VELMORA_PROGRAM_DIR})
install(DIRECTORY data/ DESTINATION ${VELMORA_PROGRAM_DIR} PATTERN "*.sh" EXCLUDE)
install(FILES packaging/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT VELMORA_BUILD_APP)
  return()
endif()

install(TARGETS velmora velmora-cli RUNTIME DESTINATION ${VELMORA_PROGRAM_DIR})
install(FILES packaging/io.velmora.Velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/io.velmora.Velmora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/velmora.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES packaging/velmora-cli.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME velmora-cli)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  foreach(program velmora velmora-cli)
    file(CREATE_LINK ../${VELMORA_PROGRAM_DIR}/\${program} \"\${bin}/\${program}\" SYMBOLIC)
  endforeach()
")

# The manual pages are made from the programs' own --help and --version
# (help2man), so that they say what the programs say; and the changelog.
# Debian keeps both compressed.
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
set(man ${CMAKE_BINARY_DIR}/man)
set(pages)
if(HELP2MAN)
  foreach(program velmora velmora-cli)
    if(program STREQUAL "velmora")
      set(name "convert videos and SWF movies into animated GIF files (the window)")
    else()
      set(name "convert videos and SWF movies into animated GIF files")
    endif()
    add_custom_command(
      OUTPUT ${man}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${name} --section=1
              --source=Velmora --output=${man}/${program}.1 $<TARGET_FILE:${program}>
      COMMAND ${GZIP} -9nf ${man}/${program}.1
      DEPENDS ${program}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND pages ${man}/${program}.1.gz)
  endforeach()
else()
  message(STATUS "help2man not found: no manual pages")
endif()
add_custom_command(
  OUTPUT ${man}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${man}
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/doc/changelog > ${man}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/doc/changelog
  VERBATIM)
add_custom_target(manpages ALL DEPENDS ${pages} ${man}/changelog.gz)
if(pages)
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${man}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack` in a build configured by scripts/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Velmora developers <packages@velmora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert videos and SWF movies into animated GIF files")
# The extended description: CPack puts the summary before it and a space
# before each of its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velmora is a batch converter that turns video clips into animated GIF
files: AVI files, SWF movies made of JPEG images, and any other video
FFmpeg reads (MP4, MOV, MKV, WebM, MPEG, transport streams, animated GIF).
.
It has a window, which builds a list of files by dialog, folder scan or
drag and drop and converts it in the background, and a command-line
program, velmora-cli, with the same options: the colour palette, the
dithering, storing only what changes between frames, a maximum width and
frame rate, and trimming.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
