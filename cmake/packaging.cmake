# Installing and packaging.
#
# Linux: `cmake --install` puts qmgtool, its manual page, the QMG file type
# and the thumbnailer entry in their standard places under the prefix, and
# libqmg: libqmg.so.1, and for building against it the libqmg.so link, the
# header qmg.h, the pkg-config file qmg.pc, the CMake package qmg (target
# qmg::qmg) and the manual page qmg(3). CPack makes one .deb of each
# component, their dependencies read from the shared libraries they hold:
# qmgtool, libqmg1 (with its symbols file) and libqmg-dev.
# Windows (MinGW): qmgview.exe, qmgtool.exe and qmg.dll with the README and
# the samples in one folder, beside them include/qmg.h, the import library
# lib/libqmg.dll.a and the CMake package in lib/cmake/qmg; CPack makes a
# .zip of it.
# scripts/package.sh builds the packages.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Debian's policy wants manual pages and changelogs compressed, without a
# time stamp in them.
function(gzip_document source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n -c ${source} > ${output}
        DEPENDS ${source}
        VERBATIM)
endfunction()

# libqmg: the library where programs find it, the rest for building.
if(WIN32)
    set(libqmg_runtime_dir .)
    set(libqmg_library_dir lib)
else()
    set(libqmg_runtime_dir ${CMAKE_INSTALL_BINDIR})
    set(libqmg_library_dir ${CMAKE_INSTALL_LIBDIR})
endif()
set(libqmg_cmake_dir ${libqmg_library_dir}/cmake/qmg)
install(TARGETS qmg EXPORT qmg-targets
    RUNTIME DESTINATION ${libqmg_runtime_dir} COMPONENT libqmg
    LIBRARY DESTINATION ${libqmg_library_dir} COMPONENT libqmg NAMELINK_COMPONENT libqmg_dev
    ARCHIVE DESTINATION ${libqmg_library_dir} COMPONENT libqmg_dev
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libqmg_dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT qmg-targets NAMESPACE qmg:: DESTINATION ${libqmg_cmake_dir}
    COMPONENT libqmg_dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/qmg-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/qmg-config.cmake INSTALL_DESTINATION ${libqmg_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qmg-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qmg-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/qmg-config-version.cmake
        DESTINATION ${libqmg_cmake_dir} COMPONENT libqmg_dev)

if(WIN32)
    set(programs)
    foreach(program IN ITEMS qmgview qmgtool)
        if(TARGET ${program})
            list(APPEND programs ${program})
        endif()
    endforeach()
    install(TARGETS ${programs} RUNTIME DESTINATION . COMPONENT programs)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . COMPONENT programs)
    file(GLOB samples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/samples/*.QMG)
    install(FILES ${samples} DESTINATION samples COMPONENT programs)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME qmgview)
    set(CPACK_SYSTEM_NAME win64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "the QMG viewer, qmgtool and libqmg for Windows")
    include(${CMAKE_CURRENT_LIST_DIR}/msi.cmake)
else()
    install(TARGETS qmgtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT qmgtool)

    set(man_page ${CMAKE_CURRENT_BINARY_DIR}/qmgtool.1.gz)
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    set(library_man_page ${CMAKE_CURRENT_BINARY_DIR}/qmg.3.gz)
    set(library_changelog ${CMAKE_CURRENT_BINARY_DIR}/libqmg/changelog.gz)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/libqmg)
    gzip_document(${PROJECT_SOURCE_DIR}/docs/qmgtool.1 ${man_page})
    gzip_document(${PROJECT_SOURCE_DIR}/packaging/changelog ${changelog})
    gzip_document(${PROJECT_SOURCE_DIR}/docs/qmg.3 ${library_man_page})
    gzip_document(${PROJECT_SOURCE_DIR}/packaging/libqmg.changelog ${library_changelog})
    add_custom_target(qmgtool_documents ALL
        DEPENDS ${man_page} ${changelog} ${library_man_page} ${library_changelog})
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT qmgtool)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/qmgtool-mime.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME qmgtool.xml
            COMPONENT qmgtool)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/qmg.thumbnailer
            DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers COMPONENT qmgtool)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qmgtool COMPONENT qmgtool)

    configure_file(${PROJECT_SOURCE_DIR}/packaging/qmg.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qmg.pc
                   @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qmg.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libqmg_dev)
    install(FILES ${library_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
            COMPONENT libqmg_dev)
    foreach(package IN ITEMS libqmg libqmg_dev)
        string(REPLACE "libqmg" "libqmg1" name ${package})
        string(REPLACE "libqmg1_dev" "libqmg-dev" name ${name})
        install(FILES ${library_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name}
                COMPONENT ${package})
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/libqmg.copyright
                DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name} RENAME copyright
                COMPONENT ${package})
    endforeach()

    # The control files of libqmg1 go in under their own names: the symbols
    # that it exports since which version, and ldconfig run once per
    # installation by a trigger (scripts/package.sh takes out the maintainer
    # scripts that CPack adds to run it, which Debian's policy no longer
    # wants).
    set(library_control ${CMAKE_CURRENT_BINARY_DIR}/libqmg/control)
    file(MAKE_DIRECTORY ${library_control})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/libqmg1.symbols ${library_control}/symbols
                   COPYONLY)
    file(WRITE ${library_control}/triggers "activate-noawait ldconfig\n")

    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL qmgtool libqmg libqmg_dev)
    set(CPACK_PACKAGE_NAME qmgtool)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(QMG_PACKAGE_MAINTAINER "QMG viewer project <qmgview@example.org>"
        CACHE STRING "The Maintainer field of the .deb")
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QMG_PACKAGE_MAINTAINER})
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # A shlibs file for each package with a shared library: libqmg1's.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_STRIP_FILES ON)

    set(CPACK_DEBIAN_QMGTOOL_PACKAGE_NAME qmgtool)
    set(CPACK_DEBIAN_QMGTOOL_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_QMGTOOL_PACKAGE_RECOMMENDS shared-mime-info)
    string(CONCAT CPACK_DEBIAN_QMGTOOL_DESCRIPTION
        "converter for QMG pictures to and from BMP and PNG\n"
        "qmgtool converts QMG pictures, a run-length-encoded format of 8 bits with a\n"
        "palette or 24 bits, to uncompressed BMP and to PNG, and BMP and PNG files\n"
        "to QMG. It describes QMG files and makes their thumbnails. The package\n"
        "also makes QMG a known file type with thumbnails in Linux file managers.")

    set(CPACK_DEBIAN_LIBQMG_PACKAGE_NAME libqmg1)
    set(CPACK_DEBIAN_LIBQMG_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_LIBQMG_PACKAGE_CONTROL_EXTRA
        ${library_control}/symbols ${library_control}/triggers)
    string(CONCAT CPACK_DEBIAN_LIBQMG_DESCRIPTION
        "library for reading and writing QMG pictures\n"
        "libqmg reads and writes QMG pictures, a run-length-encoded format of 8\n"
        "bits with a palette or 24 bits: it decodes a block of rows at a time into\n"
        "the caller's memory, in palette indexes, BGR, RGB, BGRA or RGBA, at the\n"
        "picture's size or reduced by exact area averaging, and encodes rows as\n"
        "they come. Malformed files are refused or decoded as the QMG viewer does.")

    set(CPACK_DEBIAN_LIBQMG_DEV_PACKAGE_NAME libqmg-dev)
    set(CPACK_DEBIAN_LIBQMG_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_LIBQMG_DEV_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_LIBQMG_DEV_PACKAGE_DEPENDS "libqmg1 (= ${PROJECT_VERSION})")
    string(CONCAT CPACK_DEBIAN_LIBQMG_DEV_DESCRIPTION
        "library for reading and writing QMG pictures (development files)\n"
        "libqmg reads and writes QMG pictures, a run-length-encoded format of 8\n"
        "bits with a palette or 24 bits. This package holds what building against\n"
        "it takes: the header qmg.h, the pkg-config file qmg, the CMake package\n"
        "qmg with the target qmg::qmg, and the manual page qmg(3).")
endif()

set(CPACK_PACKAGE_VENDOR "QMG viewer project")
set(CPACK_PACKAGE_CONTACT "QMG viewer project <qmgview@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
include(CPack)
