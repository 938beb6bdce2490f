# examples/qmg2ppm over the corpus of tests/data, as the manifests say:
# each good file a PPM of its size, each refused one its line and exit
# status 1 (and nothing on standard output).
#
#   cmake -DEXAMPLE=qmg2ppm -DDATA=tests/data -DWORK=dir -P check_example.cmake
cmake_minimum_required(VERSION 3.20)

set(faults)
set(files 0)
foreach(folder IN ITEMS good bad)
    file(STRINGS ${DATA}/${folder}/manifest.txt lines REGEX "^[^#]")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^([^ ]+) ([a-z]+) ([^ ]+) ?([^ ]*) ?([^ ]*)" fields "${line}")
        set(name ${CMAKE_MATCH_1})
        set(outcome ${CMAKE_MATCH_2})
        set(source ${DATA}/${folder}/${name})
        set(output ${WORK}/${folder}_${name}.ppm)
        execute_process(COMMAND ${EXAMPLE} ${source} OUTPUT_FILE ${output}
                        ERROR_VARIABLE error RESULT_VARIABLE status)
        file(SIZE ${output} size)
        math(EXPR files "${files} + 1")
        if(outcome STREQUAL "ok")
            set(width ${CMAKE_MATCH_4})
            set(height ${CMAKE_MATCH_5})
            string(LENGTH "P6\n${width} ${height}\n255\n" head)
            math(EXPR expected "${head} + 3 * ${width} * ${height}")
            if(NOT status EQUAL 0 OR NOT size EQUAL expected OR NOT error STREQUAL "")
                list(APPEND faults "${folder}/${name}: status ${status}, ${size} bytes of ${expected}, ${error}")
            endif()
        else()
            string(REGEX REPLACE "^[^ ]+ refused [^ ]+ " "" detail "${line}")
            if(NOT status EQUAL 1 OR NOT size EQUAL 0 OR
               NOT error STREQUAL "qmg2ppm: ${source}: ${detail}\n")
                list(APPEND faults "${folder}/${name}: status ${status}, ${size} bytes, ${error}")
            endif()
        endif()
    endforeach()
endforeach()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "${files} files as their manifests say")
