# The log folder's default reaches a build tree that exists already: a tree that holds the
# default follows a changed one; a tree given its own folder keeps it and is warned at every
# configure, also when the default changes under it.
#   cmake -DCAM_SOURCE_DIR=<source> -DWORK=<folder> -P check_log_dir_default.cmake
set(project "${CMAKE_CURRENT_LIST_DIR}")
file(REMOVE_RECURSE "${WORK}")

# Configures the tree in WORK with the default and the extra arguments; sets `cached` (the
# folder the tree now has) and `printed` (what the configure said).
function(configure default)
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${WORK}"
        -DCAM_SOURCE_DIR=${CAM_SOURCE_DIR} -DDEFAULT=${default} ${ARGN}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configure failed: ${out}${err}")
    endif()
    file(STRINGS "${WORK}/CMakeCache.txt" line REGEX "^CAM_LOG_FILE_DIR:")
    string(REGEX REPLACE "^[^=]*=" "" line "${line}")
    set(cached "${line}" PARENT_SCOPE)
    set(printed "${out}${err}" PARENT_SCOPE)
endfunction()

# expect(<step> <folder> <warned: ON or OFF>)
function(expect step folder warned)
    if(NOT cached STREQUAL folder)
        message(FATAL_ERROR "${step}: the tree has \"${cached}\", not \"${folder}\"\n${printed}")
    endif()
    string(FIND "${printed}" "CAM_LOG_FILE_DIR is \"${folder}\", set in this build tree" at)
    if(warned AND at EQUAL -1)
        message(FATAL_ERROR "${step}: no warning that \"${folder}\" is not the default\n${printed}")
    elseif(NOT warned AND NOT at EQUAL -1)
        message(FATAL_ERROR "${step}: warned though the tree holds the default\n${printed}")
    endif()
endfunction()

configure(/data/first/)
expect("a new tree" /data/first/ OFF)
configure(/data/second/)
expect("the default changed" /data/second/ OFF)
configure(/data/second/ -DCAM_LOG_FILE_DIR=/tmp/own/)
expect("a folder of its own" /tmp/own/ ON)
configure(/data/third/)
expect("the default changed under the tree's own folder" /tmp/own/ ON)
configure(/data/third/ -UCAM_LOG_FILE_DIR)
expect("back to the default" /data/third/ OFF)
configure(/data/fourth/)
expect("the default changed again" /data/fourth/ OFF)
file(REMOVE_RECURSE "${WORK}")
