# What `make install` and `make deb` put in place: the programs, their manual
# pages, the after-mail script and the systemd units that run it. The
# Makefile's uninstall list names the same files.
include(GNUInstallDirs)

# Programs and manual pages of this project; the ones not built (or not
# written) yet are skipped, so a new program needs only its name here.
set(KIVRA_PROGRAMS kivra kivra-send)

foreach(program ${KIVRA_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1.in)
    configure_file(man/${program}.1.in ${CMAKE_BINARY_DIR}/man/${program}.1
                   @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# systemd reads units from lib/systemd/system under /usr and /usr/local alike,
# whatever the library directory of the prefix is.
set(KIVRA_UNITDIR lib/systemd/system)

# The script and the service name the directory the program is installed in,
# and `cmake --install --prefix` may pick another prefix than the one
# configured: so they are filled in when they are installed, from the prefix
# in force then (CPack's /usr for the package). The script falls back to PATH
# where that directory holds no kivra.
if(TARGET kivra)
  set(staged ${CMAKE_BINARY_DIR}/installed)
  install(CODE "
    set(KIVRA_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/examples/kivra-after-mail.sh\"
                   \"${staged}/kivra-after-mail\" @ONLY)
    configure_file(\"${PROJECT_SOURCE_DIR}/examples/systemd/kivra.service.in\"
                   \"${staged}/kivra.service\" @ONLY)
    file(INSTALL DESTINATION \"\${KIVRA_BINDIR}\" TYPE PROGRAM
         FILES \"${staged}/kivra-after-mail\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${KIVRA_UNITDIR}\"
         TYPE FILE FILES \"${staged}/kivra.service\"
                         \"${PROJECT_SOURCE_DIR}/examples/systemd/kivra.timer\")
  ")
endif()

# make deb: a Debian package of all of the above. The units are installed,
# not enabled: the sysop sets the account and the paths first (man kivra).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivra)
set(CPACK_PACKAGE_VENDOR "The KIVRA developers")
set(CPACK_PACKAGE_CONTACT "KIVRA developers <dev@kivra.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "send and rebuild files as TARVEX transfer messages in Front Door netmail")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# Removing the package stops and disables the timer first, so that no link to
# a unit file that is gone stays behind in /etc/systemd; systemd is told of
# the units that came and went where it runs.
set(debian ${CMAKE_BINARY_DIR}/debian)
file(WRITE ${debian}/postinst "#!/bin/sh
set -e
if [ -d /run/systemd/system ]; then
  systemctl daemon-reload >/dev/null 2>&1 || true
fi
")
file(WRITE ${debian}/prerm "#!/bin/sh
set -e
if [ \"$1\" = remove ]; then
  if [ -d /run/systemd/system ]; then
    systemctl stop kivra.timer kivra.service >/dev/null 2>&1 || true
  fi
  systemctl --no-reload disable kivra.timer >/dev/null 2>&1 || true
fi
")
file(WRITE ${debian}/postrm "#!/bin/sh
set -e
if [ -d /run/systemd/system ]; then
  systemctl daemon-reload >/dev/null 2>&1 || true
fi
")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${debian}/postinst ${debian}/prerm ${debian}/postrm)
# Maintainer scripts 0755, whatever the umask that wrote them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
