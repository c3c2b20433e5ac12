# What `cmake --install` puts where (GNUInstallDirs): the client everywhere;
# on Linux also the reference service, the signing tool, and what a desktop,
# man and bash look for. Included after the programs' folders are added.
include(GNUInstallDirs)

install(TARGETS kr7314 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  install(TARGETS kr7314-service kr7314-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(_kr7314_packaging ${PROJECT_SOURCE_DIR}/packaging)
  install(FILES ${_kr7314_packaging}/kr7314.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  # The icons are made by packaging/make_icons.py and kept with the sources.
  set(_kr7314_icons ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${_kr7314_packaging}/icons/kr7314.svg DESTINATION ${_kr7314_icons}/scalable/apps)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${_kr7314_packaging}/icons/${size}x${size}/kr7314.png
            DESTINATION ${_kr7314_icons}/${size}x${size}/apps)
  endforeach()

  # The man page names this build's version and service address.
  configure_file(${_kr7314_packaging}/kr7314.1.in ${PROJECT_BINARY_DIR}/packaging/kr7314.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/kr7314.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES ${_kr7314_packaging}/kr7314.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kr7314)
endif()
