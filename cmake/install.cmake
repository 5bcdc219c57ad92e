# Installation as a desktop application, and its Debian package.

set(TAVRO_HOMEPAGE "https://tavro.example/volume" CACHE STRING
    "The project's homepage, named by the package and the AppStream data")
set(TAVRO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tavro-volume)

configure_file(data/org.tavro.TavroVolume.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/org.tavro.TavroVolume.metainfo.xml @ONLY)
configure_file(data/copyright ${PROJECT_BINARY_DIR}/copyright @ONLY)
# The launcher activates the program over the session bus, which starts it
# from this file when it doesn't run yet.
configure_file(data/org.tavro.TavroVolume.service.in
    ${PROJECT_BINARY_DIR}/org.tavro.TavroVolume.service @ONLY)

install(TARGETS tavro-volume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/org.tavro.TavroVolume.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/org.tavro.TavroVolume.service
    DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
install(FILES data/icons/org.tavro.TavroVolume.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_BINARY_DIR}/org.tavro.TavroVolume.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${TAVRO_DOC_DIR})

# Debian wants the changelog and the manual page compressed, reproducibly.
foreach(page changelog tavro-volume.1)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${page}.gz
        COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/data/${page} > ${PROJECT_BINARY_DIR}/${page}.gz
        DEPENDS data/${page} VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL
    DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/tavro-volume.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${TAVRO_DOC_DIR})
install(FILES ${PROJECT_BINARY_DIR}/tavro-volume.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavro-volume)
set(CPACK_PACKAGE_VENDOR Tavro)
set(CPACK_PACKAGE_CONTACT "Tavro Volume developers <volume@tavro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set the playback volume of the OpenAL listener")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "A small window with a Mute button, a level slider, the level in percent"
    "and a Max button. Every change of the level goes at once to the OpenAL"
    "listener on the same machine as a UDP datagram.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TAVRO_HOMEPAGE})
# Library dependencies are derived from the binary; the X11 platform plugin
# is loaded at run time, so no tool can see that it is needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
