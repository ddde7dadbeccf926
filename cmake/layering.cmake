# The direction of the includes between the source folders, checked as a test
# (`cmake -P cmake/layering.cmake`): a library reaches only the folders below
# it, so that it builds, tests and is reused without those above. A folder may
# always include itself; picture/metafile counts as picture, and so on. A
# file named in the second table may also include the folders it names there.
#
# Reads every .h and .cpp of every top folder that has a CMakeLists.txt, and
# fails naming the file, the line and the include of every step that goes
# another way, and every folder of sources the table does not name.

cmake_minimum_required(VERSION 3.25)

# The table: a folder, then the folders it may include.
set(layers
    "app: detectionrun detection environments picture settings common"
    "detectionrun: detection picture scripthost settings common"
    "detection: picture common"
    "picture: common"
    "environments: scripthost common"
    "scripthost: common"
    "settings: common"
    "common:")
# The files that may reach further than their folder: a file, then the
# folders it may include besides. The window knows nothing of the
# interpreter; only the program's start makes the script host it is given.
set(files_beyond
    "app/program.cpp: scripthost")
foreach(entry IN LISTS files_beyond)
    string(REGEX MATCH "^([^:]+):(.*)$" unused "${entry}")
    string(STRIP "${CMAKE_MATCH_2}" beyond)
    separate_arguments(beyond UNIX_COMMAND "${beyond}")
    set(beyond_${CMAKE_MATCH_1} ${beyond})
endforeach()

# Folders above every layer, which are not part of the program: each may
# include any folder.
set(consumers tests bench fuzz)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

set(layered "")
foreach(layer IN LISTS layers)
    string(REGEX MATCH "^([^:]+):(.*)$" unused "${layer}")
    set(folder ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" below)
    separate_arguments(below UNIX_COMMAND "${below}")
    set(allowed_${folder} ${folder} ${below})
    list(APPEND layered ${folder})
endforeach()

# The source folders: those CMake builds, which leaves out the build folders.
file(GLOB folder_lists RELATIVE "${root}" "${root}/*/CMakeLists.txt")
set(folders "")
foreach(folder_list IN LISTS folder_lists)
    get_filename_component(folder "${folder_list}" DIRECTORY)
    list(APPEND folders ${folder})
endforeach()

set(findings "")
foreach(folder IN LISTS folders)
    if(folder IN_LIST consumers)
        continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE "${root}" "${root}/${folder}/*.h" "${root}/${folder}/*.cpp")
    if(NOT sources)
        continue()
    endif()
    if(NOT folder IN_LIST layered)
        list(APPEND findings "${folder}/: a folder of sources that the layering table in cmake/layering.cmake does not name")
        continue()
    endif()
    foreach(source IN LISTS sources)
        set(allowed ${allowed_${folder}} ${beyond_${source}})
        file(STRINGS "${root}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+/")
        foreach(include IN LISTS includes)
            string(REGEX MATCH "[\"<]([^\">/]+)/[^\">]*[\">]" named "${include}")
            set(target ${CMAKE_MATCH_1})
            # A folder of its own, as "metafile/metafile.h" beside the file.
            get_filename_component(here "${root}/${source}" DIRECTORY)
            if(target IN_LIST allowed OR IS_DIRECTORY "${here}/${target}")
                continue()
            endif()
            # Angle includes name the system's folders, but for ours.
            if(named MATCHES "^<" AND NOT IS_DIRECTORY "${root}/${target}")
                continue()
            endif()
            # The line of the include, for the report.
            file(READ "${root}/${source}" text)
            string(FIND "${text}" "${include}" at)
            string(SUBSTRING "${text}" 0 ${at} before)
            string(REGEX MATCHALL "\n" breaks "${before}")
            list(LENGTH breaks line)
            math(EXPR line "${line} + 1")
            if(target IN_LIST layered OR target IN_LIST consumers)
                list(JOIN allowed ", " names)
                if(DEFINED beyond_${source})
                    set(why "${source} may include only ${names}")
                else()
                    set(why "${folder} may include only ${names}")
                endif()
            else()
                set(why "${target} is not in the layering table")
            endif()
            string(STRIP "${include}" include)
            list(APPEND findings "${source}:${line}: ${include}: ${why}")
        endforeach()
    endforeach()
endforeach()

if(findings)
    foreach(finding IN LISTS findings)
        message(NOTICE "${finding}")
    endforeach()
    list(LENGTH findings count)
    message(FATAL_ERROR "${count} findings against the layering")
endif()
message(STATUS "Layering: every include goes down the table")
