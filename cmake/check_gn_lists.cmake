# The GN files repeat lists of the CMake build; each must stay equal to its CMake twin.
#   CHECK=sources    BUILD.gn's cam_plugin_sources and CMakeLists.txt's CAM_PLUGIN_SOURCES, in
#                    load order (the static initialisers run file by file in link order); the
#                    GN list must stay directly below the "# NOSORT" line that keeps `gn format`
#                    from sorting it.
#   CHECK=warnings   BUILD.gn's config("cam_warnings") cflags and CamWarnings.cmake's
#                    CAM_WARNING_FLAGS, in order (a later flag can undo an earlier one).
#   CHECK=unittests  the programs of tests/BUILD.gn's _cam_unittests and CMake's test programs,
#                    but for those only CMake builds (CMAKE_ONLY).
#   cmake -DCHECK=sources -DGN_FILE=BUILD.gn -DEXPECTED=a.cpp,b.cpp [-DCMAKE_ONLY=x,y]
#         -P check_gn_lists.cmake
string(REPLACE "," ";" expected "${EXPECTED}")
string(REPLACE "," ";" cmakeOnly "${CMAKE_ONLY}")
file(READ "${GN_FILE}" gn)

# The strings of a GN list, in order.
function(cam_gn_strings text out)
    string(REGEX MATCHALL "\"[^\"]*\"" quoted "${text}")
    string(REPLACE "\"" "" strings "${quoted}")
    set(${out} "${strings}" PARENT_SCOPE)
endfunction()

function(cam_fail_unless_equal gnList cmakeList gnWhat cmakeWhat)
    if(NOT gnList STREQUAL cmakeList)
        string(REPLACE ";" "\n  " gnText "${gnList}")
        string(REPLACE ";" "\n  " cmakeText "${cmakeList}")
        set(onlyCmake ${cmakeList})
        set(onlyGn ${gnList})
        list(REMOVE_ITEM onlyCmake ${gnList})
        list(REMOVE_ITEM onlyGn ${cmakeList})
        if(onlyCmake OR onlyGn)
            set(how "only in CMake's: ${onlyCmake}; only in GN's: ${onlyGn}")
        else()
            set(how "the same entries in another order")
        endif()
        message(FATAL_ERROR "${GN_FILE} and the CMake build differ (${how}).\n"
            "${cmakeWhat}:\n  ${cmakeText}\n${gnWhat}:\n  ${gnText}")
    endif()
    list(LENGTH gnList count)
    message(STATUS "${gnWhat} and ${cmakeWhat}: the same ${count} entries")
endfunction()

if(CHECK STREQUAL "sources")
    string(REGEX MATCH "\n# NOSORT\ncam_plugin_sources = \\[[^]]*\\]" block "${gn}")
    if(NOT block)
        message(FATAL_ERROR "${GN_FILE}: no \"cam_plugin_sources = [ ... ]\" directly below a "
            "\"# NOSORT\" line")
    endif()
    cam_gn_strings("${block}" gnSources)
    cam_fail_unless_equal("${gnSources}" "${expected}" "BUILD.gn cam_plugin_sources"
        "CMakeLists.txt CAM_PLUGIN_SOURCES")
elseif(CHECK STREQUAL "warnings")
    if(NOT gn MATCHES "config\\(\"cam_warnings\"\\) {\n  cflags = (\\[[^]]*\\])")
        message(FATAL_ERROR "${GN_FILE}: no config(\"cam_warnings\") { cflags = [ ... ] }")
    endif()
    cam_gn_strings("${CMAKE_MATCH_1}" gnFlags)
    cam_fail_unless_equal("${gnFlags}" "${expected}" "BUILD.gn cam_warnings cflags"
        "CamWarnings.cmake CAM_WARNING_FLAGS")
elseif(CHECK STREQUAL "unittests")
    # The list ends at the first "]" in the first column; each entry starts [ "name", [ ...
    string(FIND "${gn}" "\n_cam_unittests = [" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${GN_FILE}: no \"_cam_unittests = [ ... ]\"")
    endif()
    string(SUBSTRING "${gn}" ${start} -1 block)
    string(FIND "${block}" "\n]" end)
    string(SUBSTRING "${block}" 0 ${end} block)
    string(REGEX MATCHALL "\n  \\[\n    \"[^\"]*\"," entries "${block}")
    cam_gn_strings("${entries}" gnTests)
    list(SORT gnTests)
    list(REMOVE_ITEM expected ${cmakeOnly})
    list(SORT expected)
    cam_fail_unless_equal("${gnTests}" "${expected}" "tests/BUILD.gn _cam_unittests"
        "CMake's test programs (but ${CMAKE_ONLY})")
else()
    message(FATAL_ERROR "CHECK is sources, warnings or unittests, not \"${CHECK}\"")
endif()
