# The Debian package, built by CPack from the Debian layout (scripts/package). Its dependencies come from the
# programs themselves (dpkg-shlibdeps), plus the rsync client it runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvelan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kalmo d.o.o.")
set(CPACK_PACKAGE_CONTACT "Kalmo d.o.o. <podrska@kalmo.hr>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher that keeps business applications up to date")
# CPack puts the summary first and indents each of these lines; an empty line separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
    "Orvelan starts a company's business applications. At every start it
fetches the catalogue of companies and applications from the update
server, lets the user choose a company and log in, and mirrors each
application from the server with rsync before it starts it.

The administrator writes the server's account once, with
'sudo orvelanctl settings set', for every user of the workstation.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS rsync)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
# Folders as Debian expects them, whatever the umask of whoever builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
