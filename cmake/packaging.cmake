# What `make install` and `make deb` put in place: the programs, their manual
# pages, the after-mail script and the systemd units that run it, and the
# documentation with the example stations. The Makefile's uninstall list
# names the same files.
include(GNUInstallDirs)

# Manual pages and the changelog are compressed as Debian asks: gzip -9, no
# name or time stored, so the package is the same on every build.
find_program(KIVRA_GZIP gzip REQUIRED)
set(KIVRA_DOC_OUTPUTS)
function(kivra_gzip file)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${KIVRA_GZIP} -9nkf ${file}
    DEPENDS ${file})
  set(KIVRA_DOC_OUTPUTS ${KIVRA_DOC_OUTPUTS} ${file}.gz PARENT_SCOPE)
endfunction()

# Programs and manual pages of this project; the ones not built (or not
# written) yet are skipped, so a new program needs only its name here.
set(KIVRA_PROGRAMS kivra kivra-send kivra-setup)

foreach(program ${KIVRA_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # A stripped install (the package's) also loses the sections that only
    # name the compiler, as Debian's own strip step takes them out.
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
          --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
          RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
          message(FATAL_ERROR \"cannot strip ${program}\")
        endif()
      endif()
    ")
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/man/${program}.1.in)
    configure_file(man/${program}.1.in ${CMAKE_BINARY_DIR}/man/${program}.1
                   @ONLY)
    kivra_gzip(${CMAKE_BINARY_DIR}/man/${program}.1)
    install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
# The after-mail script is described in kivra(1).
file(CREATE_LINK kivra.1.gz ${CMAKE_BINARY_DIR}/man/kivra-after-mail.1.gz
     SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/man/kivra-after-mail.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# share/doc/kivra: the copyright, the changelog, the README and the example
# stations, with the setup of the Linux station made by kivra-setup itself.
set(docdir ${CMAKE_BINARY_DIR}/doc)
configure_file(cmake/debian/changelog.in ${docdir}/changelog @ONLY)
kivra_gzip(${docdir}/changelog)
set(sample ${docdir}/linux-station/SETUP.FD)
if(TARGET kivra-setup)
  add_custom_command(OUTPUT ${sample}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${docdir}/linux-station
    COMMAND kivra-setup new --force --address 2:203/1 --sysop "Sam Sysop"
            --netmail /var/spool/ftn/netmail --inbound /var/spool/ftn/files
            ${sample}
    DEPENDS kivra-setup)
  set(KIVRA_DOC_OUTPUTS ${KIVRA_DOC_OUTPUTS} ${sample})
endif()
add_custom_target(kivra_docs ALL DEPENDS ${KIVRA_DOC_OUTPUTS})
install(FILES cmake/debian/copyright README.md ${docdir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's reading of the programs, where it cannot tell what was done.
install(FILES cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kivra)
install(DIRECTORY examples/station examples/receiver examples/original
                  examples/linux-station
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(TARGET kivra-setup)
  install(FILES ${sample} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/linux-station)
endif()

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

# The rotation of the Linux station's log: /etc/logrotate.d under /usr (the
# package), PREFIX/etc/logrotate.d under any other prefix, as GNUInstallDirs
# places the configuration; also decided when it is installed.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(etc /etc)
  else()
    set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${etc}/logrotate.d\" TYPE FILE
       FILES \"${PROJECT_SOURCE_DIR}/examples/logrotate/kivra\")
")

# make deb: a Debian package of all of the above. The units are installed,
# not enabled: the sysop sets the account and the paths first (man kivra).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivra)
set(CPACK_PACKAGE_VENDOR "The KIVRA developers")
set(CPACK_PACKAGE_CONTACT "KIVRA developers <dev@kivra.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "send and rebuild files as TARVEX transfer messages in Front Door netmail")
# The extended description; CPack puts the summary in front of it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kivra rebuilds files that were sent to a FidoNet system as TARVEX transfer
messages, one netmail message per part of a file, from the netmail
directory of the Front Door setup SETUP.FD; kivra-send sends files so.
kivra-setup writes and shows SETUP.FD for a Linux station that runs a
binkp mailer and a tosser instead of Front Door. The after-mail script
and the systemd units run kivra after every mail session.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# Removing the package stops and disables the timer first, so that no link to
# a unit file that is gone stays behind in /etc/systemd; systemd is told of
# the units that came and went where it runs. The helpers of
# init-system-helpers do it as Debian's own packages do: the install records
# which links the units would have (without enabling them), and the removal
# takes away those that exist, however the sysop made them.
set(debian ${CMAKE_BINARY_DIR}/debian)
set(units "kivra.timer kivra.service")
file(WRITE ${debian}/postinst "#!/bin/sh
set -e
if [ \"$1\" = configure ] && command -v deb-systemd-helper >/dev/null; then
  deb-systemd-helper update-state ${units} >/dev/null || true
fi
if [ -d /run/systemd/system ]; then
  systemctl --system daemon-reload >/dev/null 2>&1 || true
fi
")
file(WRITE ${debian}/prerm "#!/bin/sh
set -e
if [ \"$1\" = remove ]; then
  if [ -d /run/systemd/system ] && command -v deb-systemd-invoke >/dev/null; then
    deb-systemd-invoke stop ${units} >/dev/null 2>&1 || true
  fi
  if command -v deb-systemd-helper >/dev/null; then
    deb-systemd-helper disable ${units} >/dev/null 2>&1 || true
  fi
fi
")
file(WRITE ${debian}/postrm "#!/bin/sh
set -e
if [ \"$1\" = purge ] && command -v deb-systemd-helper >/dev/null; then
  deb-systemd-helper purge ${units} >/dev/null 2>&1 || true
fi
if [ -d /run/systemd/system ]; then
  systemctl --system daemon-reload >/dev/null 2>&1 || true
fi
")
# The logrotate file is the sysop's to change: an update keeps the change.
file(WRITE ${debian}/conffiles "/etc/logrotate.d/kivra\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${debian}/postinst ${debian}/prerm ${debian}/postrm ${debian}/conffiles)
# Maintainer scripts 0755, whatever the umask that wrote them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
