# Install layout: orvelan, orvelanctl, the icon and the desktop entry side by side in one folder. The
# launcher has to run in its own folder (it reads postavke.xml and settings.xml there), so the desktop entry
# names that folder as its working folder. The entry is written at install time so that it names the prefix
# actually used (cmake --install --prefix ...).

set(ORVELAN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ORVELAN_ICON_FILE "")
foreach(candidate orvelan.svg orvelan.png)
    if(EXISTS ${ORVELAN_PACKAGING_DIR}/${candidate} AND NOT ORVELAN_ICON_FILE)
        set(ORVELAN_ICON_FILE ${candidate})
    endif()
endforeach()
foreach(icon orvelan.svg orvelan.png)
    install(FILES ${ORVELAN_PACKAGING_DIR}/${icon} DESTINATION . OPTIONAL)
endforeach()
if(NOT ORVELAN_ICON_FILE)
    # Not drawn yet: the entry names the file the icon will have.
    set(ORVELAN_ICON_FILE orvelan.png)
endif()

install(CODE "
    set(ORVELAN_INSTALL_DIR \"\${CMAKE_INSTALL_PREFIX}\")
    set(ORVELAN_ICON \"\${CMAKE_INSTALL_PREFIX}/${ORVELAN_ICON_FILE}\")
    configure_file(\"${ORVELAN_PACKAGING_DIR}/orvelan.desktop.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/orvelan.desktop\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/orvelan.desktop\")
")
