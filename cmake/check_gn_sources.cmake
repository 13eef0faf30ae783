# The plug-in's sources are listed twice, in CMakeLists.txt (CAM_PLUGIN_SOURCES) and in
# BUILD.gn (cam_plugin_sources), both in load order: the static initialisers run file by file in
# link order. Fails when the lists differ in content or order, or when BUILD.gn's list lost the
# "# NOSORT" line that keeps `gn format` from sorting it.
#   cmake -DCMAKE_SOURCES=a.cpp,b.cpp -DGN_FILE=BUILD.gn -P check_gn_sources.cmake
string(REPLACE "," ";" cmakeSources "${CMAKE_SOURCES}")
file(READ "${GN_FILE}" gn)

string(REGEX MATCH "\n# NOSORT\ncam_plugin_sources = \\[[^]]*\\]" gnBlock "${gn}")
if(NOT gnBlock)
    message(FATAL_ERROR "${GN_FILE}: no \"cam_plugin_sources = [ ... ]\" directly below a "
        "\"# NOSORT\" line")
endif()
string(REGEX MATCHALL "\"[^\"]*\"" gnQuoted "${gnBlock}")
set(gnSources "")
foreach(quoted IN LISTS gnQuoted)
    string(REPLACE "\"" "" source "${quoted}")
    list(APPEND gnSources "${source}")
endforeach()

if(NOT gnSources STREQUAL cmakeSources)
    string(REPLACE ";" "\n  " cmakeText "${cmakeSources}")
    string(REPLACE ";" "\n  " gnText "${gnSources}")
    message(FATAL_ERROR "The plug-in's sources differ between the builds.\n"
        "CMakeLists.txt CAM_PLUGIN_SOURCES:\n  ${cmakeText}\n"
        "BUILD.gn cam_plugin_sources:\n  ${gnText}")
endif()
list(LENGTH gnSources count)
message(STATUS "CMake and GN list the same ${count} plug-in sources in the same order")
