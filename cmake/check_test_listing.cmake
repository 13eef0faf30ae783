# CTest's test discovery runs every test program with --gtest_list_tests, and what a program writes
# to stderr then lands on the console above the first test: a program that lists its tests
# prints no HiLog record (the module objects of the static archive write some while it starts).
#   cmake -DPROGRAMS=<file> -P check_test_listing.cmake
# PROGRAMS is a CMake script that tests/CMakeLists.txt writes: cam_listing_programs (the names),
# and for each name cam_listing_command_<name> (its emulator or launcher, if any, and its file).
include("${PROGRAMS}")
set(failures "")
foreach(program IN LISTS cam_listing_programs)
    execute_process(COMMAND ${cam_listing_command_${program}} --gtest_list_tests
        OUTPUT_QUIET ERROR_VARIABLE printed RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        string(APPEND failures "${program} --gtest_list_tests: exit ${result}\n${printed}\n")
    elseif(printed MATCHES "(^|\n)[DIWEF?] 0x[0-9A-F]+/")
        string(APPEND failures "${program} --gtest_list_tests printed records:\n${printed}\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cam_listing_programs count)
message(STATUS "${count} test programs list their tests without printing a record")
