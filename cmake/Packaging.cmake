# The Debian package: `cpack -G DEB` in the build directory.
# Shared-library dependencies come from dpkg-shlibdeps; what the program loads at run
# time without linking it (QML modules, Qt plugins, OCR data, icons) is listed here.
# scripts/package.sh builds before it packs; without this, cpack would walk every
# target of the tree again, which takes minutes here even when nothing changed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glintmere)
set(CPACK_PACKAGE_VENDOR "The Glintmere developers")
set(CPACK_PACKAGE_CONTACT "The Glintmere developers <dev@glintmere.io>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "searchable visual record of the screen")
set(CPACK_PACKAGE_DESCRIPTION
    "Glintmere takes a screenshot every five seconds while recording is on, reads\n\
the text on it on this computer, and lets the user browse the record newest\n\
first, search it by the text that was on screen, and export one day as a\n\
timelapse movie. A tray icon always shows whether recording is on.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, \
qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-templates, \
qml6-module-qtquick-window, qt6-qpa-plugins, libqt6svg6, tesseract-ocr-eng, \
adwaita-icon-theme, hicolor-icon-theme")
# The GTK platform theme lets the window follow a GTK desktop's light or dark theme.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-gtk-platformtheme")
include(CPack)
