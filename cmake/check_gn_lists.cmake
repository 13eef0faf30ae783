# The one list the two builds still write each in their own way: the test programs. Those of
# tests/BUILD.gn's _cam_unittests must be CMake's test programs, but for those only CMake builds
# (CMAKE_ONLY), each compiled from the same files and, when CMake links it with ENABLE_EXPORTS,
# linked with "-rdynamic" (and only then). (The plug-in's sources, the test-support library's, the
# warning flags and the binary contract's flags are written once, in cam_k402mbqnv.gni, and CMake
# reads them from there.)
#   cmake -DGN_FILE=tests/BUILD.gn -DCMAKE_PROGRAMS=<file> [-DCMAKE_ONLY=x,y]
#         -P check_gn_lists.cmake
# CMAKE_PROGRAMS is a CMake script that tests/CMakeLists.txt writes: cam_programs (the names),
# and for each name cam_sources_<name> (its source files and those of the object libraries it
# links, relative to tests/) and cam_exports_<name> (ON or OFF).
include("${CMAKE_PROGRAMS}")
string(REPLACE "," ";" cmakeOnly "${CMAKE_ONLY}")
file(READ "${GN_FILE}" gn)

# The list ends at the first "]" in the first column; each entry is [ "name", [ sources ],
# [ ldflags ] ], with its "[" alone on a line indented by two.
string(FIND "${gn}" "\n_cam_unittests = [" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${GN_FILE}: no \"_cam_unittests = [ ... ]\"")
endif()
string(SUBSTRING "${gn}" ${start} -1 block)
string(FIND "${block}" "\n]" end)
string(SUBSTRING "${block}" 0 ${end} block)
# As < and >: CMake does not split a list inside brackets.
string(REPLACE "[" "<" block "${block}")
string(REPLACE "]" ">" block "${block}")
string(REGEX MATCHALL "\n  <\n[^>]*>[^>]*>" entries "${block}")

# Quoted strings of a GN list's inside, in order.
function(gn_strings text out)
    string(REGEX MATCHALL "\"[^\"]*\"" quoted "${text}")
    string(REPLACE "\"" "" items "${quoted}")
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

set(gnTests "")
set(differences "")
foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^\n  <\n *\"([^\"]*)\",[^<]*<([^>]*)>,[^<]*<([^>]*)>")
        string(REPLACE "<" "[" entry "${entry}")
        string(REPLACE ">" "]" entry "${entry}")
        string(REPLACE "<" "[" entry "${entry}")
        string(REPLACE ">" "]" entry "${entry}")
        message(FATAL_ERROR "${GN_FILE}: an _cam_unittests entry is not "
            "[ \"name\", [ sources ], [ ldflags ] ]:${entry}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    gn_strings("${CMAKE_MATCH_2}" gnSources)
    gn_strings("${CMAKE_MATCH_3}" gnLdflags)
    list(APPEND gnTests ${name})
    if(NOT DEFINED cam_sources_${name})
        continue()
    endif()
    set(cmakeSources ${cam_sources_${name}})
    list(SORT gnSources)
    list(SORT cmakeSources)
    if(NOT gnSources STREQUAL cmakeSources)
        string(APPEND differences "\n  ${name}: GN compiles [${gnSources}], CMake [${cmakeSources}]")
    endif()
    list(FIND gnLdflags "-rdynamic" rdynamic)
    if(cam_exports_${name} AND rdynamic EQUAL -1)
        string(APPEND differences "\n  ${name}: CMake links it with ENABLE_EXPORTS, GN without -rdynamic")
    elseif(NOT cam_exports_${name} AND NOT rdynamic EQUAL -1)
        string(APPEND differences "\n  ${name}: GN links it with -rdynamic, CMake without ENABLE_EXPORTS")
    endif()
endforeach()
list(LENGTH entries entryCount)
string(REGEX MATCHALL "\n  <\n" starts "${block}")
list(LENGTH starts startCount)
if(NOT entryCount EQUAL startCount)
    message(FATAL_ERROR "${GN_FILE}: ${startCount} _cam_unittests entries, ${entryCount} of them "
        "read as [ \"name\", [ sources ], [ ldflags ] ]")
endif()

list(SORT gnTests)
set(expected ${cam_programs})
list(REMOVE_ITEM expected ${cmakeOnly})
list(SORT expected)
if(NOT gnTests STREQUAL expected)
    set(onlyCmake ${expected})
    set(onlyGn ${gnTests})
    list(REMOVE_ITEM onlyCmake ${gnTests})
    list(REMOVE_ITEM onlyGn ${expected})
    string(APPEND differences "\n  only in CMake's: ${onlyCmake}; only in GN's: ${onlyGn} "
        "(CMake only: ${CMAKE_ONLY})")
endif()
if(differences)
    message(FATAL_ERROR "${GN_FILE} _cam_unittests and the CMake build differ:${differences}")
endif()
list(LENGTH gnTests count)
message(STATUS "tests/BUILD.gn _cam_unittests and CMake's test programs: the same ${count}, "
    "each from the same sources")
