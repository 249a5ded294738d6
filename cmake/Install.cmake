# cmake --install: the program, the stand-in viewer, the decoder and the help pages go into one folder,
# <prefix>/lib/voxtrel, because the program looks for them beside itself;
# <prefix>/bin/voxtrel leads there. A desktop entry and the icon go to the standard XDG places,
# so that the program shows in the desktop's menu.
set(VOXTREL_INSTALL_PROGRAM_DIR lib/voxtrel)

install(TARGETS Voxtrel voxtrel-viewer voxtrel-decoder RUNTIME DESTINATION ${VOXTREL_INSTALL_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/Voxtrel.png
  DESTINATION share/icons/hicolor/32x32/apps RENAME voxtrel.png)

# The link and the desktop entry name the program by its final place, which is known only at
# install time (cmake --install --prefix); DESTDIR only moves where the files are written, and
# the install manifest lists the final places, as it does for the other files.
install(CODE "set(VOXTREL_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/resources/voxtrel.desktop.in\")
set(VOXTREL_INSTALL_PROGRAM_DIR \"${VOXTREL_INSTALL_PROGRAM_DIR}\")")
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(program "${CMAKE_INSTALL_PREFIX}/${VOXTREL_INSTALL_PROGRAM_DIR}/Voxtrel")

  set(link "${root}/bin/voxtrel")
  message(STATUS "Installing: ${link}")
  file(MAKE_DIRECTORY "${root}/bin")
  file(REMOVE "${link}")
  file(CREATE_LINK "../${VOXTREL_INSTALL_PROGRAM_DIR}/Voxtrel" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/voxtrel")

  # Exec takes a path with blanks in double quotes, as desktop entries require.
  set(VOXTREL_EXEC "${program}")
  if(program MATCHES "[ \t\"'\\\\$`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" VOXTREL_EXEC "${program}")
    set(VOXTREL_EXEC "\"${VOXTREL_EXEC}\"")
  endif()
  set(desktop "${root}/share/applications/voxtrel.desktop")
  message(STATUS "Installing: ${desktop}")
  configure_file("${VOXTREL_DESKTOP_TEMPLATE}" "${desktop}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/share/applications/voxtrel.desktop")
]])
