# Installs the cron and systemd examples with the path of the installed
# program put in; it is known only at install time, as `cmake --install
# --prefix` and cpack (/usr, under DESTDIR) choose the prefix after the
# build.  Each file is written straight to its place, not through the build
# tree, where installs to two prefixes at once would race.  The caller sets
# KORVANT_EXAMPLES (the source folder), and KORVANT_BINDIR and
# KORVANT_DOCDIR as GNUInstallDirs gives them.
foreach(korvant_dir BINDIR DOCDIR)
  if(IS_ABSOLUTE "${KORVANT_${korvant_dir}}")
    set(korvant_full_${korvant_dir} "${KORVANT_${korvant_dir}}")
  else()
    set(korvant_full_${korvant_dir} "${CMAKE_INSTALL_PREFIX}/${KORVANT_${korvant_dir}}")
  endif()
endforeach()
# The one placeholder of the examples, @KORVANT_BINDIR@.
set(KORVANT_BINDIR "${korvant_full_BINDIR}")
foreach(korvant_example cron.d/korvant systemd/korvant.service systemd/korvant.timer)
  file(READ ${KORVANT_EXAMPLES}/${korvant_example} korvant_text)
  string(CONFIGURE "${korvant_text}" korvant_text @ONLY)
  set(korvant_target "${korvant_full_DOCDIR}/examples/${korvant_example}")
  message(STATUS "Installing: $ENV{DESTDIR}${korvant_target}")
  file(WRITE "$ENV{DESTDIR}${korvant_target}" "${korvant_text}")
  file(CHMOD "$ENV{DESTDIR}${korvant_target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${korvant_target}")
endforeach()
