# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in a build configured with TAMSU_PACKAGE on
# (scripts/package.sh). The files come from the install rules, stripped, under /usr.
include(GNUInstallDirs)
if(TAMSU_PACKAGE)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/tamsu)
    set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
    add_custom_command(OUTPUT ${changelog}
                       COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh
                               ${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog}
                       DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
    add_custom_target(tamsu-changelog ALL DEPENDS ${changelog})
    install(FILES ${changelog} ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${doc})
    # What the install rules take, and only that: scripts/package.sh builds this target, and
    # cpack's install builds nothing more, so that a build folder that holds the tests too need
    # not build them, with the package's flags, for the package.
    add_custom_target(tamsu-packaged)
    add_dependencies(tamsu-packaged tamsu-eval tamsu-man tamsu-changelog)
    if(TARGET tamsu-app)
        add_dependencies(tamsu-packaged tamsu-app tamsu-app-main)
    endif()
    set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
endif()

# The package's revision comes from the first line of packaging/changelog, whose upstream
# version must be the project's.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog first LIMIT_COUNT 1)
string(REGEX REPLACE "^tamsu \\(([^-]*)-([0-9]+)\\).*" "\\1" upstream "${first}")
string(REGEX REPLACE "^tamsu \\(([^-]*)-([0-9]+)\\).*" "\\2" revision "${first}")
if(TAMSU_PACKAGE AND NOT upstream STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog is at ${upstream}, the project at ${PROJECT_VERSION}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamsu)
set(CPACK_PACKAGE_VENDOR "The Tamsu developers")
set(CPACK_PACKAGE_CONTACT "The Tamsu developers <support@tamsu.app>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "notepad calculator: type lines, see their results")
set(CPACK_PACKAGE_DESCRIPTION
    "Tamsu is a notepad calculator. Type free-form lines such as “Rent: 1200 USD”,
“5 km in miles” or “today + 3 weeks”, and the result of every line appears
beside it as you type: units, currencies at current exchange rates, dates,
time zones, workdays, percentages, loans, statistics and developer forms,
with variables and totals. Sheets are plain text files, saved as you type.

The package also holds the command-line tool tamsu, which evaluates sheets
and expressions in a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${revision})
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tamsu.app)
# The libraries the programs link, found by dpkg-shlibdeps; then what they load at run time:
# Qt's display plugins, the zone database, the authorities for the rate services' HTTPS.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, tzdata, ca-certificates")
# Qt's Wayland platform plugin, for a Wayland session (QT_QPA_PLATFORM=wayland); without it Qt
# runs the window through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
