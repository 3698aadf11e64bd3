# Installation the Linux way: the programs in bin/, the documents in share/doc/vitrel, and a
# Debian package of the same (cpack -G DEB in the build folder).
include(GNUInstallDirs)

set(vitrel_programs parthash)
foreach(program Vitrel vitrel-ide)
  if(TARGET ${program})
    list(APPEND vitrel_programs ${program})
  endif()
endforeach()
install(TARGETS ${vitrel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vitrel)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vitrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LCD panel display for a microcontroller IDE, and the parthash tool")
set(CPACK_PACKAGE_CONTACT "Vitrel developers <vitrel@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The Qt 6 libraries and the C library the programs link against, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins (xcb, offscreen) at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
