# What `cmake --install` puts where (GNUInstallDirs), in two components that
# become the two Debian packages: "client" (the client and what a desktop, man
# and bash look for) and, on Linux, "service" (the reference service and the
# signing tool). Included after the programs' folders are added.
include(GNUInstallDirs)

install(TARGETS kr7314 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)

if(NOT WIN32)
  install(TARGETS kr7314-service kr7314-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)

  set(_kr7314_packaging ${PROJECT_SOURCE_DIR}/packaging)
  set(_kr7314_made ${PROJECT_BINARY_DIR}/packaging)
  install(FILES ${_kr7314_packaging}/kr7314.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT client)
  install(FILES ${_kr7314_packaging}/org.kr7314.kr7314.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT client)

  # The icons are made by packaging/make_icons.py and kept with the sources.
  set(_kr7314_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${_kr7314_packaging}/icons/kr7314.svg DESTINATION ${_kr7314_icons}/scalable/apps COMPONENT client)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${_kr7314_packaging}/icons/${size}x${size}/kr7314.png
            DESTINATION ${_kr7314_icons}/${size}x${size}/apps COMPONENT client)
  endforeach()

  install(FILES ${_kr7314_packaging}/kr7314.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kr7314 COMPONENT client)

  # The man pages name this build's version (and the client's its service
  # address); installed compressed, as Debian keeps them. gzip -n leaves no
  # name or time in them, so the same sources give the same files.
  find_program(KR7314_GZIP gzip REQUIRED)
  function(kr7314_install_gzipped source made destination component)
    configure_file(${source} ${made} @ONLY)
    execute_process(COMMAND ${KR7314_GZIP} -9nf ${made} COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${made}.gz DESTINATION ${destination} COMPONENT ${component})
  endfunction()
  kr7314_install_gzipped(${_kr7314_packaging}/kr7314.1.in ${_kr7314_made}/kr7314.1 ${CMAKE_INSTALL_MANDIR}/man1 client)
  kr7314_install_gzipped(${_kr7314_packaging}/kr7314-service.1.in ${_kr7314_made}/kr7314-service.1
                         ${CMAKE_INSTALL_MANDIR}/man1 service)
  kr7314_install_gzipped(${_kr7314_packaging}/kr7314-sign.1.in ${_kr7314_made}/kr7314-sign.1
                         ${CMAKE_INSTALL_MANDIR}/man1 service)

  # The service as the system runs it: its systemd unit and its settings.
  # Their places are the system's own, not below the prefix, so they are
  # installed only for the package (cpack installs component by component),
  # never by a plain `cmake --install`. Docs on the protocol and on running it
  # go with it.
  install(FILES ${_kr7314_packaging}/service/kr7314-service.service DESTINATION /lib/systemd/system
          COMPONENT service EXCLUDE_FROM_ALL)
  install(FILES ${_kr7314_packaging}/service/kr7314-service.conf DESTINATION /etc/kr7314-service
          COMPONENT service EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/SERVICE.md ${PROJECT_SOURCE_DIR}/docs/PROTOCOL.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kr7314-service COMPONENT service)

  # Each package's copyright and changelog, where Debian looks for them, and
  # what lintian is told about a tag that does not apply to it.
  set(KR7314_PACKAGE_MAINTAINER "kr7314 packaging <packaging@kr7314.org>" CACHE STRING
      "Maintainer named in the Debian packages")
  foreach(package_component kr7314:client kr7314-service:service)
    string(REPLACE ":" ";" _pair ${package_component})
    list(GET _pair 0 KR7314_PACKAGE_NAME)
    list(GET _pair 1 _component)
    set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${KR7314_PACKAGE_NAME})
    install(FILES ${_kr7314_packaging}/doc/copyright DESTINATION ${_doc} COMPONENT ${_component})
    install(FILES ${_kr7314_packaging}/lintian/${KR7314_PACKAGE_NAME}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${_component})
    kr7314_install_gzipped(${_kr7314_packaging}/doc/changelog.Debian.in
                           ${_kr7314_made}/${KR7314_PACKAGE_NAME}/changelog.Debian ${_doc} ${_component})
  endforeach()
endif()
