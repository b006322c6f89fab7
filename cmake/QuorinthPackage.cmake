# The system install of the client and the Debian package made from it (`cpack -G DEB` in a build
# folder; scripts/release.sh makes the release's): the program in bin, the files it ships with
# in share/quorinth (the sounds it starts with and the Docs folder), the desktop entry, the icon
# and the manual page. A client started from there keeps the player's files in the per-user
# data folder (libs/core/app/app_layout.h), so nothing of the install is ever written to.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QUORINTH_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS quorinth RUNTIME DESTINATION bin)

# The sounds every layout ships, made by the same script as the Windows zip's and the demo's.
set(QUORINTH_SHIPPED_DIR ${CMAKE_BINARY_DIR}/shipped)
add_custom_command(
  OUTPUT ${QUORINTH_SHIPPED_DIR}/sounds.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QUORINTH_SHIPPED_DIR}/sounds
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/test_server/make_demo_sounds.py
          ${QUORINTH_SHIPPED_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORINTH_SHIPPED_DIR}/sounds.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/test_server/make_demo_sounds.py
  COMMENT "Making the shipped sounds"
  VERBATIM)
add_custom_target(quorinth_shipped_sounds ALL DEPENDS ${QUORINTH_SHIPPED_DIR}/sounds.stamp)
install(DIRECTORY ${QUORINTH_SHIPPED_DIR}/sounds DESTINATION share/quorinth)

# The read-me, command list and change log: the Docs folder the build makes beside the
# executable, the one place every layout takes them from.
install(DIRECTORY $<TARGET_FILE_DIR:quorinth>/Docs DESTINATION share/quorinth)

install(FILES ${QUORINTH_PACKAGING_DIR}/quorinth.desktop DESTINATION share/applications)
install(FILES ${QUORINTH_PACKAGING_DIR}/quorinth.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 48 256)
  install(FILES ${QUORINTH_PACKAGING_DIR}/quorinth-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME quorinth.png)
endforeach()

# The manual page, compressed as man expects, without a time stamp so builds agree.
find_program(QUORINTH_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${QUORINTH_SHIPPED_DIR}/quorinth.1.gz
  COMMAND ${QUORINTH_GZIP} -9n -c ${QUORINTH_PACKAGING_DIR}/quorinth.1 > quorinth.1.gz
  DEPENDS ${QUORINTH_PACKAGING_DIR}/quorinth.1
  WORKING_DIRECTORY ${QUORINTH_SHIPPED_DIR}
  VERBATIM)
add_custom_target(quorinth_manual ALL DEPENDS ${QUORINTH_SHIPPED_DIR}/quorinth.1.gz)
install(FILES ${QUORINTH_SHIPPED_DIR}/quorinth.1.gz DESTINATION share/man/man1)

set(QUORINTH_PACKAGE_MAINTAINER "Quorinth developers <packages@quorinth.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorinth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "client for text-based multi-user games, made for screen reader users")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorinth connects to MOO servers over TLS, shows every server line in a
read-only output pane and speaks it, in order, through speech-dispatcher,
beside a screen reader such as Orca. It plays the sounds a server asks for,
keeps named message buffers and session logs with search, and opens the
server's edit blocks in a local editor.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORINTH_PACKAGE_MAINTAINER}")
# A network client: Debian's games section is for programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries' packages come from what the program links (dpkg-shlibdeps). Speech is what the
# client is for, so the speech service comes along; the opener of documents and logs is welcome.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "speech-dispatcher")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
