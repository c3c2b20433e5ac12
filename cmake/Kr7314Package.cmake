# The Debian package of the installed tree (`cpack` in a build folder;
# scripts/package does it all). Its dependencies are computed from the
# programs' libraries by dpkg-shlibdeps.
set(KR7314_PACKAGE_MAINTAINER "kr7314 maintainers <maintainers@kr7314.invalid>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kr7314)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KR7314_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software update client for a vehicle-diagnostic unit's SD card")
# Lines of at most 80 columns, as dpkg shows them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kr7314 brings the software on the SD card of a hand-held vehicle-diagnostic"
  "unit up to date from the maker's update service: it logs in with the unit's"
  "serial number and password, downloads the files that differ, uploads the"
  "unit's logs and records the new manifest on the card. It works in a window"
  "or in the terminal, in English or Japanese."
  ""
  "The package also holds kr7314-service, a reference update service for"
  "trials, and kr7314-sign, the publisher's tool that signs new clients.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KR7314_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Japanese texts need a CJK font; the completion file is read by bash-completion.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-noto-cjk, bash-completion")

include(CPack)
