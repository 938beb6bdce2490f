# The 32-bit codec's build (QMG_WIC_ONLY, started by plugins/wic from a
# 64-bit build): the library, the codec and, with the tests, the WIC
# client that drives it; nothing of the viewer or the tools.
add_subdirectory(${PROJECT_SOURCE_DIR}/libqmg ${CMAKE_BINARY_DIR}/libqmg)
add_subdirectory(${PROJECT_SOURCE_DIR}/plugins/wic ${CMAKE_BINARY_DIR}/plugins/wic)
if(QMG_BUILD_TESTS)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/wic ${CMAKE_BINARY_DIR}/tests/wic)
endif()
if(QMG_BUILD_BENCH)
    add_subdirectory(${PROJECT_SOURCE_DIR}/bench/wic ${CMAKE_BINARY_DIR}/bench/wic)
endif()
