# Installed layout and the Debian package (scripts/package runs CPack).
# Programs stay together under /usr/lib/tavrix, as the host finds data/ and the
# service finds its engines next to their own executables.
include(GNUInstallDirs)
set(TAVRIX_INSTALL_DIR lib/tavrix)
# Where the package puts everything; the packaged unit names the service there.
set(TAVRIX_PACKAGE_PREFIX /usr)

install(TARGETS TavrixVpnSvc RUNTIME DESTINATION ${TAVRIX_INSTALL_DIR})

# The service's systemd unit, written by the code `TavrixVpnSvc --install`
# uses, for the service's path in the package.
set(service_unit ${CMAKE_BINARY_DIR}/packaging/TavrixVpnSvc.service)
add_custom_command(
  OUTPUT ${service_unit}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND tavrix_service_unit ${TAVRIX_PACKAGE_PREFIX}/${TAVRIX_INSTALL_DIR}/TavrixVpnSvc
          ${service_unit}
  DEPENDS tavrix_service_unit
  COMMENT "Writing the service's systemd unit"
  VERBATIM)
add_custom_target(tavrix_service_unit_file ALL DEPENDS ${service_unit})
install(FILES ${service_unit} DESTINATION lib/systemd/system)

# Debian's documentation files: the copyright (machine-readable), the
# changelog and the client's manual page, the last two compressed the way
# dh_compress does (no name, no time stamp).
set(packaged_gz)
foreach(pair changelog:changelog.Debian.gz tavrix-desktop.1:tavrix-desktop.1.gz)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 compressed)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9nc '${PROJECT_SOURCE_DIR}/packaging/${source}' > '${CMAKE_BINARY_DIR}/packaging/${compressed}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${source}
    COMMENT "Compressing packaging/${source}"
    VERBATIM)
  list(APPEND packaged_gz ${CMAKE_BINARY_DIR}/packaging/${compressed})
endforeach()
add_custom_target(tavrix_packaged_docs ALL DEPENDS ${packaged_gz})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrix)
if(TARGET tavrix_desktop)
  # The host and data/app.so share the engine library, kept beside the host.
  set_target_properties(tavrix_desktop PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(app PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS tavrix_desktop RUNTIME DESTINATION ${TAVRIX_INSTALL_DIR})
  install(TARGETS tavrix_engine LIBRARY DESTINATION ${TAVRIX_INSTALL_DIR})
  install(TARGETS app LIBRARY DESTINATION ${TAVRIX_INSTALL_DIR}/data)
  # The rest of data/ is the app's assets, whatever the build put there.
  install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/data/ DESTINATION ${TAVRIX_INSTALL_DIR}/data
          USE_SOURCE_PERMISSIONS PATTERN "app.so" EXCLUDE)
  install(CODE "file(MAKE_DIRECTORY \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin)
    file(CREATE_LINK ../${TAVRIX_INSTALL_DIR}/tavrix_desktop
         \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tavrix-desktop SYMBOLIC)")
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrix.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/tavrix-desktop.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavrix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  # Bitmap sizes of the hicolor theme, rendered from the 256-unit SVG.
  if(TARGET tavrix_icon_render)
    set(icon_pngs)
    foreach(pair 16:0.0625 22:0.0859375 24:0.09375 32:0.125 48:0.1875 64:0.25 128:0.5 256:1)
      string(REPLACE ":" ";" pair ${pair})
      list(GET pair 0 size)
      list(GET pair 1 scale)
      set(icon_dir ${CMAKE_BINARY_DIR}/packaging/hicolor/${size}x${size}/apps)
      add_custom_command(
        OUTPUT ${icon_dir}/tavrix.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
        COMMAND tavrix_icon_render ${PROJECT_SOURCE_DIR}/packaging/tavrix.svg
                ${icon_dir}/tavrix.png ${scale}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/tavrix.svg tavrix_icon_render
        COMMENT "Rendering the ${size}x${size} application icon"
        VERBATIM)
      list(APPEND icon_pngs ${icon_dir}/tavrix.png)
    endforeach()
    add_custom_target(tavrix_hicolor_icons ALL DEPENDS ${icon_pngs})
    install(DIRECTORY ${CMAKE_BINARY_DIR}/packaging/hicolor/
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrix)
set(CPACK_PACKAGE_VENDOR "Tavrix")
set(CPACK_PACKAGE_CONTACT "Tavrix <support@tavrix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tavrix加速器 - desktop network accelerator (VPN client)")
set(CPACK_PACKAGE_DESCRIPTION
    "Tavrix加速器 is a subscription network accelerator for the desktop: the user
signs in (a guest account is made on first start), picks a line and connects
with one big button. Domestic sites can stay outside the tunnel (smart
routing) or everything can go through it (global mode).

The package holds the desktop client, started as tavrix-desktop or from the
menu, and its VPN service TavrixVpnSvc, a systemd service that runs OpenVPN
(or sing-box) for the client in a sandbox with only the network rights a
tunnel needs. The service is enabled and started on installation.

Lines that run on sing-box need the sing-box package, which Debian does not
ship: the sing-box project publishes its own.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A revision after the version: the package carries its own Debian changelog
# (packaging/changelog, whose first entry names this version).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX ${TAVRIX_PACKAGE_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libcurl4, libsodium23, libsecret-1-0, libqt6core6, libqt6gui6, libqt6dbus6, libqt6network6, libqt6qml6, libqt6quick6, libqt6widgets6, libqt6svg6, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-window, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, qml6-module-qtqml-workerscript, libqcoro6core0, libqcoro6network0, libfontconfig1, openvpn, fonts-noto-cjk, systemd")
# Not in Debian: the sing-box project's own package (docs/packaging.md).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sing-box")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/deb/postinst
    ${PROJECT_SOURCE_DIR}/packaging/deb/prerm
    ${PROJECT_SOURCE_DIR}/packaging/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Programs and libraries go into the package stripped (cmake/StripPackage.cmake),
# without their debug information.
set(CPACK_TAVRIX_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StripPackage.cmake)
include(CPack)
