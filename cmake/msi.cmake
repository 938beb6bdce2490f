# The Windows installer (target `msi`, scripts/package.sh builds it beside
# the .zip): packaging/msi/build_msi.sh over the programs and both codecs
# of this build.
find_program(WIXL_PROGRAM wixl)
find_program(MSIBUILD_PROGRAM msibuild)
if(WIXL_PROGRAM AND MSIBUILD_PROGRAM AND TARGET qmgview AND TARGET qmgtool AND TARGET qmgwic
   AND TARGET qmgwic32)
    set(QMG_MSI_FILE ${CMAKE_BINARY_DIR}/qmgview-${PROJECT_VERSION}-win64.msi)
    set(msi_bin ${CMAKE_BINARY_DIR}/msi-files)
    add_custom_target(msi
        COMMAND ${CMAKE_COMMAND} -E make_directory ${msi_bin}
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qmgview> $<TARGET_FILE:qmgtool>
                $<TARGET_FILE:qmgwic> ${msi_bin}
        COMMAND ${PROJECT_SOURCE_DIR}/packaging/msi/build_msi.sh ${QMG_MSI_FILE}
                ${PROJECT_VERSION} ${msi_bin} ${QMG_WIC32_DIR}/plugins/wic ${PROJECT_SOURCE_DIR}
        DEPENDS qmgview qmgtool qmgwic qmgwic32
                ${PROJECT_SOURCE_DIR}/packaging/msi/qmgview.wxs
                ${PROJECT_SOURCE_DIR}/packaging/msi/build_msi.sh
        BYPRODUCTS ${QMG_MSI_FILE}
        VERBATIM)
endif()
