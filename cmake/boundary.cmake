# Keeps the boundary written at the top of CMakeLists.txt true.
#
# Included from CMakeLists.txt: check_sources_listed(), every source of the
# program's folders is in exactly one of its lists.
# As a script (cmake -DSOURCE_DIR=... -P boundary.cmake, the test
# program_boundary): the includes of every file point the allowed way.

# Stops the configuration when a .cpp file of `dirs` is in none of
# CORE_SOURCES, TWIN_SOURCES (as X_posix.cpp and X_win32.cpp), EDGE_SOURCES
# and MAIN_SOURCE, or in more than one; and when a twin lacks one half.
function(check_sources_listed)
    set(listed ${CORE_SOURCES} ${EDGE_SOURCES} ${MAIN_SOURCE})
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
                    "CMakeLists.txt: the core, the twins or the Win32 edge")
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

# The edge headers of app/ that the edge files of image/, view/ and export/
# may include.
set(shared_edge_headers
    app/error_box_win32.h
    app/program_texts_win32.h
    app/file_dialog_win32.h
    app/platform_win32.h)
set(platform_headers windows.h shlobj.h shellapi.h commdlg.h)
# The floor: app/'s platform-free headers that every folder may include;
# they and their sources include nothing but each other.
set(floor buffer_sizes byte_order whole_write charset text_format error_text)
list(TRANSFORM floor PREPEND app/)
list(TRANSFORM floor APPEND .h)

set(faults)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/app/*.[ch]* ${SOURCE_DIR}/image/*.[ch]* ${SOURCE_DIR}/view/*.[ch]*
    ${SOURCE_DIR}/export/*.[ch]* ${SOURCE_DIR}/tools/*.[ch]* ${SOURCE_DIR}/libqmg/*.[ch]*)
foreach(file IN LISTS files)
    if(NOT file MATCHES "\\.(h|cpp)$")
        continue()
    endif()
    string(REGEX MATCH "^[a-z]+" folder ${file})
    string(REGEX REPLACE "(_posix|_win32)?\\.(h|cpp)$" ".h" own_header ${file})
    # The twins of ProgramCharSet belong to charset.h.
    string(REPLACE "app/program_charset.h" "app/charset.h" own_header ${own_header})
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
        if(own_header IN_LIST floor AND name MATCHES "^(app|image|view|export|tools)/"
           AND NOT name IN_LIST floor)
            list(APPEND faults "${file}: the floor includes ${name}")
        endif()
        if(folder STREQUAL "image" AND name MATCHES "^export/")
            list(APPEND faults "${file}: image/ includes ${name}")
        endif()
        if(folder STREQUAL "image" AND NOT win32_file AND name MATCHES "^view/")
            list(APPEND faults "${file}: image/'s core includes ${name}")
        endif()
        if(folder MATCHES "^(image|view|export)$" AND name MATCHES "^app/.*_win32\\.h$"
           AND NOT name IN_LIST shared_edge_headers)
            list(APPEND faults "${file}: includes ${name}, which only app/'s edge may")
        endif()
        # The library stands on the C library alone.
        if(folder STREQUAL "libqmg" AND NOT name MATCHES "^libqmg/" AND
           NOT name MATCHES "^(stddef|stdint|stdlib|string)\\.h$")
            list(APPEND faults "${file}: libqmg includes ${name}")
        endif()
        # The formats lie beneath the command line.
        if(file MATCHES "^tools/formats/" AND name MATCHES "^tools/qmgtool/")
            list(APPEND faults "${file}: the formats include ${name}")
        endif()
        if(folder STREQUAL "tools" AND name MATCHES "^(app|image|view|export)/.*_win32\\.h$")
            list(APPEND faults "${file}: qmgtool includes the edge header ${name}")
        endif()
    endforeach()
endforeach()

if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "Includes across the boundary:\n${text}")
endif()
