# Keeps the boundary written at the top of CMakeLists.txt true.
#
# Included from CMakeLists.txt: check_sources_listed(), every source of the
# program's folders is in exactly one of its lists.
# As a script (cmake -DSOURCE_DIR=... -P boundary.cmake, the test
# program_boundary): the includes of every file point the allowed way.

# Stops the configuration when a .cpp file of `dirs` is in none of
# CORE_SOURCES, TWIN_SOURCES (as X_posix.cpp and X_win32.cpp),
# CORE_WIN32_SOURCES, EDGE_SOURCES and MAIN_SOURCE, or in more than one; and
# when a twin lacks one half.
function(check_sources_listed)
    set(listed ${CORE_SOURCES} ${CORE_WIN32_SOURCES} ${EDGE_SOURCES} ${MAIN_SOURCE})
    foreach(twin IN LISTS TWIN_SOURCES)
        foreach(half IN ITEMS _posix.cpp _win32.cpp)
            if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${twin}${half})
                message(FATAL_ERROR "${twin}${half} is missing: a twin has both halves")
            endif()
            list(APPEND listed ${twin}${half})
        endforeach()
    endforeach()
    foreach(dir IN LISTS ARGN)
        file(GLOB sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        foreach(source IN LISTS sources)
            list(FIND listed ${source} at)
            if(at EQUAL -1)
                message(FATAL_ERROR "${source} is in none of the source lists of "
                    "CMakeLists.txt: the core, the twins, the core's Windows pieces or the "
                    "Win32 edge")
            endif()
            list(REMOVE_AT listed ${at})
            list(FIND listed ${source} again)
            if(NOT again EQUAL -1)
                message(FATAL_ERROR "${source} is listed twice in CMakeLists.txt")
            endif()
        endforeach()
    endforeach()
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
    return()
endif()
cmake_minimum_required(VERSION 3.20)

# The folders of the program, and for each the folders whose files its own
# may include: only folders beneath it, or beside it (image/ and view/: the
# picture and its drawing). tests/, fuzz/ and bench/ stand on top of all and
# may include anything.
set(program_folders base libqmg plugins image view export tools app res)
set(reach_base)                     # the C and C++ library, and the platform in *_win32 files
set(reach_libqmg base)              # header-only files of base/, and the C library alone
set(reach_plugins base libqmg)      # header-only files of base/
set(reach_image base libqmg view)   # view/ from the edge only
set(reach_view base libqmg image)
set(reach_export base libqmg image)
set(reach_tools base libqmg image export)
set(reach_app base libqmg image view export res)
set(platform_headers windows.h shlobj.h shellapi.h commdlg.h)

set(faults)
set(patterns)
foreach(folder IN ITEMS base libqmg plugins image view export tools app)
    list(APPEND patterns ${SOURCE_DIR}/${folder}/*.[ch]*)
endforeach()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${patterns})
foreach(file IN LISTS files)
    if(NOT file MATCHES "\\.(h|c|cpp)$")
        continue()
    endif()
    string(REGEX MATCH "^[a-z]+" folder ${file})
    # A twin's Windows half or a file of the edge.
    set(win32_file FALSE)
    if(file MATCHES "_win32\\.(h|cpp)$")
        set(win32_file TRUE)
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" name "${line}")
        if(NOT win32_file)
            if(name IN_LIST platform_headers)
                list(APPEND faults "${file}: a platform-free file includes <${name}>")
            elseif(name MATCHES "_win32\\.h$")
                list(APPEND faults "${file}: a platform-free file includes ${name}")
            endif()
        endif()
        set(target "")
        if(name MATCHES "^([a-z]+)/")
            set(target ${CMAKE_MATCH_1})
        endif()
        if(target IN_LIST program_folders AND NOT target STREQUAL folder)
            if(NOT target IN_LIST reach_${folder})
                list(APPEND faults "${file}: ${folder}/ includes ${name}, of a folder above it")
            elseif(folder STREQUAL "image" AND target STREQUAL "view" AND NOT win32_file)
                list(APPEND faults "${file}: image/'s core includes ${name}")
            elseif(folder STREQUAL "tools" AND name MATCHES "_win32\\.h$" AND
                   NOT target STREQUAL "base")
                list(APPEND faults "${file}: qmgtool includes the viewer's edge header ${name}")
            elseif(folder MATCHES "^(libqmg|plugins)$" AND target STREQUAL "base")
                # Only what needs no source of base/: the library links nothing else.
                string(REGEX REPLACE "\\.h$" "" stem ${name})
                file(GLOB sources ${SOURCE_DIR}/${stem}.cpp ${SOURCE_DIR}/${stem}_*.cpp)
                if(sources OR NOT name MATCHES "\\.h$")
                    list(APPEND faults "${file}: ${folder}/ includes ${name}, which is not header-only")
                endif()
            endif()
        endif()
        # The library stands on the C library alone.
        if(folder STREQUAL "libqmg" AND NOT target MATCHES "^(libqmg|base)$" AND
           NOT name MATCHES "^(stddef|stdint|stdlib|string)\\.h$")
            list(APPEND faults "${file}: libqmg includes ${name}")
        endif()
        # The formats lie beneath the command line.
        if(file MATCHES "^tools/formats/" AND name MATCHES "^tools/qmgtool/")
            list(APPEND faults "${file}: the formats include ${name}")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "Includes across the boundary:\n${text}")
endif()
