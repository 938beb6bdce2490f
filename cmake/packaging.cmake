# Installing and packaging.
#
# Linux: `cmake --install` puts qmgtool, its manual page, the QMG file type
# and the thumbnailer entry in their standard places under the prefix;
# CPack makes a .deb of them whose dependencies are read from the shared
# libraries that qmgtool links.
# Windows (MinGW): qmgview.exe and qmgtool.exe with the README and the
# samples, in one folder; CPack makes a .zip of it.
# scripts/package.sh builds both packages.

include(GNUInstallDirs)

if(WIN32)
    set(programs)
    foreach(program IN ITEMS qmgview qmgtool)
        if(TARGET ${program})
            list(APPEND programs ${program})
        endif()
    endforeach()
    install(TARGETS ${programs} RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
    file(GLOB samples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/samples/*.QMG)
    install(FILES ${samples} DESTINATION samples)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME qmgview)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    include(${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
else()
    install(TARGETS qmgtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # Debian's policy wants manual pages and changelogs compressed, without
    # a time stamp in them.
    set(man_page ${CMAKE_CURRENT_BINARY_DIR}/qmgtool.1.gz)
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${man_page}
        COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/qmgtool.1 > ${man_page}
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/qmgtool.1
        VERBATIM)
    add_custom_command(OUTPUT ${changelog}
        COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
        DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
        VERBATIM)
    add_custom_target(qmgtool_documents ALL DEPENDS ${man_page} ${changelog})
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/qmgtool-mime.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME qmgtool.xml)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/qmg.thumbnailer
            DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qmgtool)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME qmgtool)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(QMG_PACKAGE_MAINTAINER "QMG viewer project <qmgview@example.org>"
        CACHE STRING "The Maintainer field of the .deb")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QMG_PACKAGE_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS shared-mime-info)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_STRIP_FILES ON)
endif()

set(CPACK_PACKAGE_VENDOR "QMG viewer project")
set(CPACK_PACKAGE_CONTACT "QMG viewer project <qmgview@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter for QMG pictures to and from BMP and PNG")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "qmgtool converts QMG pictures, a run-length-encoded format of 8 bits with a\n"
    "palette or 24 bits, to uncompressed BMP and to PNG, and BMP and PNG files\n"
    "to QMG. It describes QMG files and makes their thumbnails. The package\n"
    "also makes QMG a known file type with thumbnails in Linux file managers.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
include(CPack)
