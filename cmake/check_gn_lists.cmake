# The one list the two builds still write each in their own way: the test programs. Those of
# tests/BUILD.gn's _cam_unittests must be CMake's test programs, but for those only CMake builds
# (CMAKE_ONLY). (The plug-in's sources, the warning flags and the binary contract's flags are
# written once, in cam_k402mbqnv.gni, and CMake reads them from there.)
#   cmake -DGN_FILE=tests/BUILD.gn -DEXPECTED=a_test,b_test [-DCMAKE_ONLY=x,y]
#         -P check_gn_lists.cmake
string(REPLACE "," ";" expected "${EXPECTED}")
string(REPLACE "," ";" cmakeOnly "${CMAKE_ONLY}")
file(READ "${GN_FILE}" gn)

# The list ends at the first "]" in the first column; each entry starts [ "name", [ ...
string(FIND "${gn}" "\n_cam_unittests = [" start)
if(start EQUAL -1)
    message(FATAL_ERROR "${GN_FILE}: no \"_cam_unittests = [ ... ]\"")
endif()
string(SUBSTRING "${gn}" ${start} -1 block)
string(FIND "${block}" "\n]" end)
string(SUBSTRING "${block}" 0 ${end} block)
string(REGEX MATCHALL "\n  \\[\n    \"[^\"]*\"," entries "${block}")
string(REGEX MATCHALL "\"[^\"]*\"" quoted "${entries}")
string(REPLACE "\"" "" gnTests "${quoted}")
list(SORT gnTests)
list(REMOVE_ITEM expected ${cmakeOnly})
list(SORT expected)

if(NOT gnTests STREQUAL expected)
    set(onlyCmake ${expected})
    set(onlyGn ${gnTests})
    list(REMOVE_ITEM onlyCmake ${gnTests})
    list(REMOVE_ITEM onlyGn ${expected})
    message(FATAL_ERROR "${GN_FILE} and the CMake build differ: only in CMake's: ${onlyCmake}; "
        "only in GN's: ${onlyGn} (CMake only: ${CMAKE_ONLY})")
endif()
list(LENGTH gnTests count)
message(STATUS "tests/BUILD.gn _cam_unittests and CMake's test programs: the same ${count}")
