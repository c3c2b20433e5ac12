# The Debian packages of the installed tree (`cpack` in a build folder;
# scripts/package does it all): kr7314 (the client) and kr7314-service (the
# reference service and the signing tool), one per install component. Their
# dependencies are computed from the programs' libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kr7314)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KR7314_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The Debian revision of this packaging of the upstream version: the
# packages are not native, their changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KR7314_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kr7314.org/")

# Description lines of at most 80 columns, as dpkg shows them.
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME kr7314)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION utils)
string(JOIN "\n" CPACK_DEBIAN_CLIENT_DESCRIPTION
  "software update client for a vehicle-diagnostic unit's SD card"
  "kr7314 brings the software on the SD card of a hand-held vehicle-diagnostic"
  "unit up to date from the maker's update service: it logs in with the unit's"
  "serial number and password, downloads the files that differ, uploads the"
  "unit's logs and records the new manifest on the card. It works in a window"
  "or in the terminal, in English or Japanese.")
# Japanese texts need a CJK font; the completion file is read by bash-completion.
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS "fonts-noto-cjk, bash-completion, kr7314-service")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME kr7314-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
string(JOIN "\n" CPACK_DEBIAN_SERVICE_DESCRIPTION
  "reference update service and signing tool for kr7314"
  "kr7314-service answers the kr7314 client's requests over HTTP (login, file"
  "list, files, log uploads, registration, the manual and newer clients) from"
  "a data folder. It runs as a systemd unit under its own system user, with"
  "its settings in /etc/kr7314-service and its data in /var/lib/kr7314-service,"
  "behind nginx with TLS. kr7314-sign makes the publisher's key and signs new"
  "clients, which a client accepts only under that key.")
# The maintainer scripts make the system user and the data folder.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_SERVICE_PACKAGE_SUGGESTS "nginx-light | nginx")
set(_kr7314_service_control ${CMAKE_CURRENT_LIST_DIR}/../packaging/service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  ${_kr7314_service_control}/postinst ${_kr7314_service_control}/prerm ${_kr7314_service_control}/postrm
  ${_kr7314_service_control}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The client is signed in its staged, stripped form when scripts/package is
# given the publisher's key.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/Kr7314SignPackage.cmake)

include(CPack)
