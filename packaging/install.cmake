# What `cmake --install` puts where. Two layouts:
# - one folder (the default): orvelan, orvelanctl, the icon and a desktop entry side by side, for a copy that
#   runs from its own folder, such as the demo's: `cmake --install build/release --prefix DIR`;
# - the Debian package's (ORVELAN_DEBIAN_LAYOUT, prefix /): the programs in /opt/orvelan, /usr/bin/orvelanctl
#   linking to its program there, the menu entry and the icons below /usr/share, and the package's documents.
# The programs themselves are installed by their own folders, into ORVELAN_INSTALL_BINDIR.

set(ORVELAN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVELAN_ICONS_DIR ${PROJECT_SOURCE_DIR}/src/widgets/resources)

if(NOT ORVELAN_DEBIAN_LAYOUT)
    install(FILES ${ORVELAN_ICONS_DIR}/orvelan.svg DESTINATION .)
    install(FILES ${ORVELAN_ICONS_DIR}/orvelan-256.png DESTINATION . RENAME orvelan.png)
    # The entry names the folder actually installed to (cmake --install --prefix ...), so it is written then.
    install(CODE "
        set(ORVELAN_INSTALL_DIR \"\${CMAKE_INSTALL_PREFIX}\")
        set(ORVELAN_ICON \"\${CMAKE_INSTALL_PREFIX}/orvelan.svg\")
        configure_file(\"${ORVELAN_PACKAGING_DIR}/orvelan.desktop.in\"
                       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/orvelan.desktop\" @ONLY)
        message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/orvelan.desktop\")
    ")
    return()
endif()

# --- The Debian package's layout -----------------------------------------------------------------------

set(ORVELAN_INSTALL_DIR /${ORVELAN_INSTALL_BINDIR})
set(ORVELAN_ICON orvelan)
configure_file(${ORVELAN_PACKAGING_DIR}/orvelan.desktop.in ${PROJECT_BINARY_DIR}/packaging/orvelan.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/orvelan.desktop DESTINATION usr/share/applications)

install(FILES ${ORVELAN_ICONS_DIR}/orvelan.svg DESTINATION usr/share/icons/hicolor/scalable/apps)
foreach(size 48 64 128 256)
    install(FILES ${ORVELAN_ICONS_DIR}/orvelan-${size}.png
            DESTINATION usr/share/icons/hicolor/${size}x${size}/apps RENAME orvelan.png)
endforeach()

# Administrators call orvelanctl by name; the link is made in the build tree and installed as a link.
file(CREATE_LINK /${ORVELAN_INSTALL_BINDIR}/orvelanctl ${PROJECT_BINARY_DIR}/packaging/orvelanctl SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/packaging/orvelanctl DESTINATION usr/bin)

# Debian's documents: the copyright, and the changelog compressed without a time stamp.
set(ORVELAN_DOC_DIR usr/share/doc/orvelan)
install(FILES ${ORVELAN_PACKAGING_DIR}/debian/copyright DESTINATION ${ORVELAN_DOC_DIR})
add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9n -c ${ORVELAN_PACKAGING_DIR}/debian/changelog > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${ORVELAN_PACKAGING_DIR}/debian/changelog
    VERBATIM)
add_custom_target(orvelan-changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${ORVELAN_DOC_DIR})
install(FILES ${ORVELAN_PACKAGING_DIR}/debian/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME orvelan)

include(${ORVELAN_PACKAGING_DIR}/package.cmake)
