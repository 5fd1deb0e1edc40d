# What `make install` puts in place and what `make package` wraps into one Debian package.
include(GNUInstallDirs)

set(velto_package velto-system-monitor)

install(TARGETS velto-system-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/web/fonts/OFL.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${velto_package} RENAME OFL-Vazirmatn.txt)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${velto_package}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# hicolor folder, then the drawn file; icon.ico is for other systems' installers and stays out.
foreach(icon 32x32=32x32.png 128x128=128x128.png 128x128@2=128x128@2x.png 512x512=icon.png)
  string(REPLACE "=" ";" icon "${icon}")
  list(GET icon 0 folder)
  list(GET icon 1 file)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps RENAME ${velto_package}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${velto_package})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velto")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build carries debug information; a user's package does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velto")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velto desktop standalone — system-monitor
The System Monitor of the Velto web platform: a task manager that shows the
computer's processes, processor, memory, disks, networks, temperatures,
graphics cards, services and start-up entries, ends processes, changes their
priority and runs command lines.")
# The library packages come from what the binary links, so they follow the build machine's Debian.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
