# SPDX-License-Identifier: MIT
# Installation as a desktop application (GNUInstallDirs; DESTDIR and the
# prefix are honoured). The Debian package is made from debian/ on top of
# this install.

set(TAVRO_HOMEPAGE "" CACHE STRING
    "The project's homepage, named in the AppStream data; none when empty")
set(TAVRO_SCREENSHOT_URL "" CACHE STRING
    "Address of the window's screenshot for the AppStream data; none when empty")
option(TAVRO_INSTALL_LICENSE "Install LICENSE with the documentation" ON)

# Links appear in the AppStream data only when there is a real address.
set(TAVRO_METAINFO_LINKS "")
if(TAVRO_HOMEPAGE)
    string(APPEND TAVRO_METAINFO_LINKS "\n  <url type=\"homepage\">${TAVRO_HOMEPAGE}</url>")
endif()
if(TAVRO_SCREENSHOT_URL)
    string(APPEND TAVRO_METAINFO_LINKS
        "\n  <screenshots>\n    <screenshot type=\"default\">"
        "\n      <caption>The volume window</caption>"
        "\n      <image>${TAVRO_SCREENSHOT_URL}</image>"
        "\n    </screenshot>\n  </screenshots>")
endif()
configure_file(data/org.tavro.TavroVolume.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/org.tavro.TavroVolume.metainfo.xml @ONLY)

install(TARGETS tavro-volume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/org.tavro.TavroVolume.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/icons/org.tavro.TavroVolume.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_BINARY_DIR}/org.tavro.TavroVolume.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
tavro_install_command_pages(tavro-volume)
if(TAVRO_INSTALL_LICENSE)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavro-volume)
endif()

# The launcher activates the program over the session bus, which starts it
# from this file when it doesn't run yet. The file names the program by its
# full path, so it is made at install time, when the prefix is known.
set(TAVRO_SERVICE_TEMPLATE ${PROJECT_SOURCE_DIR}/data/org.tavro.TavroVolume.service.in)
install(CODE "
    set(TAVRO_PROGRAM_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavro-volume\")
    configure_file(\"${TAVRO_SERVICE_TEMPLATE}\"
        \"${PROJECT_BINARY_DIR}/service/org.tavro.TavroVolume.service\" @ONLY)
    file(INSTALL \"${PROJECT_BINARY_DIR}/service/org.tavro.TavroVolume.service\"
        DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services\")
")

if(APPLE)
    # A macOS build makes an application bundle; not built or tested here.
    set_target_properties(tavro-volume PROPERTIES
        MACOSX_BUNDLE TRUE
        MACOSX_BUNDLE_BUNDLE_NAME "Tavro Volume"
        MACOSX_BUNDLE_GUI_IDENTIFIER org.tavro.TavroVolume
        MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
        MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
        MACOSX_BUNDLE_ICON_FILE org.tavro.TavroVolume.icns)
endif()
