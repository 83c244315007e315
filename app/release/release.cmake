# The release: what `cmake --install` puts where, and the Debian package CPack makes of it
# (scripts/package.sh builds both the package and the portable archive).
#   bin/orlunde, bin/orlunde_capture                the release program and the capture
#   share/orlunde/data/                             the demo's files, as in the repository
#   share/applications/orlunde.desktop              the entry in the desktop's menu
#   share/icons/hicolor/256x256/apps/orlunde.png    its icon (tools/imagegen)
# The components `programs` and `data` make the archive; the package holds `desktop` as well.
install(TARGETS orlunde orlunde_capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orlunde/data COMPONENT data
  PATTERN src EXCLUDE)  # the timeline the tracks and the music are made from
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orlunde.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orlunde.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT desktop)

set(CPACK_PACKAGE_NAME orlunde)
set(CPACK_PACKAGE_VENDOR "the orlunde crew")
set(CPACK_PACKAGE_CONTACT "the orlunde crew <crew@orlunde.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audio-visual demo")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A demo that plays its own music while it renders a sequence of scenes steered by sync tracks. "
  "It asks for display settings in a small dialog, then runs in a window or full screen. "
  "orlunde_capture renders it offscreen into an MP4 video or PNG pictures.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # orlunde_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The dependencies are those of the shared libraries the programs link. Two more are opened at
# run time, where dpkg-shlibdeps cannot see them: libepoxy and SDL load the GL and EGL
# libraries (and through them a driver) by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl1, libgl1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg")  # orlunde_capture's MP4 output
include(CPack)
