# GoogleTest from Debian's sources (/usr/src/googletest), built once per
# build tree with the same compiler and flags as the project, so the native
# sanitizer build and the MinGW build each get their own.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")

# Once, in the top directory's scope: the module records the path of its
# discovery script in a variable that every later gtest_discover_tests needs
# to see (included inside a function, it would be known to the first suite
# only, and the others would append their tests to stale lists).
include(GoogleTest)

# The Python, with Pillow, that runs the script tests of qmgtool, its PNG
# support, its manual page and the packages.
set(QMGTOOL_TEST_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with Pillow for the qmgtool tests")

macro(project_use_googletest)
    if(NOT TARGET gtest)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endif()
endmacro()

# add_gtest_suite(NAME SOURCES a.cpp b.cpp LIBRARIES lib... [WORKING_DIRECTORY dir])
# One test program; each of its tests becomes one CTest test. Under
# cross-compilation the program is listed and run through the emulator
# (Wine); listing happens at test time, in the environment of the test run,
# so that the build never touches a Wine prefix of its own.
function(add_gtest_suite name)
    cmake_parse_arguments(SUITE "" "WORKING_DIRECTORY" "SOURCES;LIBRARIES;PROPERTIES" ${ARGN})
    project_use_googletest()
    add_executable(${name} ${SUITE_SOURCES})
    target_link_libraries(${name} PRIVATE ${SUITE_LIBRARIES} gmock gtest_main)
    project_warnings(${name})
    if(NOT SUITE_WORKING_DIRECTORY)
        set(SUITE_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${SUITE_WORKING_DIRECTORY}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES ${SUITE_PROPERTIES})
endfunction()
