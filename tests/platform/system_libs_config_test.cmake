# A system-libraries configure (CAM_PLATFORM_LIBS=SYSTEM) that misses one library or one header
# stops at configure time, naming what it missed and every folder it looked in, and nothing else.
#   cmake -DCASE=library|header -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -DGENERATOR=<name>
#         -DCXX_COMPILER=<c++> -DC_COMPILER=<cc> -P system_libs_config_test.cmake

# Placeholders stand for the platform's files: the search looks at names, not contents.
set(root "${WORK_DIR}/root")
file(REMOVE_RECURSE "${WORK_DIR}")
set(present
    lib/libhilog.z.so lib/libffrt.z.so lib/libsec_shared.z.so
    include/hilog/hilog_print_dict.h include/hilog/hilog_capture.h include/ffrt/ffrt_task.h
    include/bounds_checking_function/securec.h)

# Each case takes one file away, with the line the error must show for it.
if(CASE STREQUAL "library")
    set(missing lib/libffrt.z.so)
    set(expected "  library libffrt.z.so or libffrt.so (CAM_FFRT_LIBRARY_NAMES), searched in ${root}/lib, ${root}/vendor-lib\n")
elseif(CASE STREQUAL "header")
    set(missing include/bounds_checking_function/securec.h)
    set(expected "  header securec.h, searched in ${root}/include/bounds_checking_function, ${root}/include\n")
else()
    message(FATAL_ERROR "CASE is library or header, not \"${CASE}\"")
endif()
list(REMOVE_ITEM present ${missing})
foreach(file IN LISTS present)
    file(WRITE "${root}/${file}" "")
endforeach()
file(MAKE_DIRECTORY "${root}/vendor-lib")

execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
        -DCAM_PLATFORM_LIBS=SYSTEM "-DCAM_SYSTEM_LIBRARY_PATH=${root}/lib;${root}/vendor-lib"
        "-DCAM_SYSTEM_INCLUDE_PATH=${root}/include"
    RESULT_VARIABLE result
    OUTPUT_QUIET
    ERROR_VARIABLE errors)

if(result EQUAL 0)
    message(FATAL_ERROR "configure without ${missing} succeeded")
endif()
string(FIND "${errors}" "${expected}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "expected the line\n${expected}in the configure error:\n${errors}")
endif()
# The one missing file is the only one reported.
string(REGEX MATCHALL "searched in" reports "${errors}")
list(LENGTH reports count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one report, for ${missing}, in:\n${errors}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
