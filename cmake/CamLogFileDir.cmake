# The cache variable CAM_LOG_FILE_DIR, the folder CamLogPrintFile appends to, whose default is
# written in one place (cam_k402mbqnv_log_file_dir in cam_k402mbqnv.gni). A tree that holds the
# default follows it when it changes; a tree given another folder (-DCAM_LOG_FILE_DIR=DIR) keeps
# it, and every configure warns that it differs from the default.
#   cam_log_file_dir(<default> <file the default is written in>)
include_guard()
function(cam_log_file_dir default where)
    set(help "Directory that CamLogPrintFile appends to (a device build keeps the default)")
    if(DEFINED CACHE{CAM_LOG_FILE_DIR_DEFAULT} AND DEFINED CACHE{CAM_LOG_FILE_DIR}
       AND "$CACHE{CAM_LOG_FILE_DIR}" STREQUAL "$CACHE{CAM_LOG_FILE_DIR_DEFAULT}"
       AND NOT "$CACHE{CAM_LOG_FILE_DIR}" STREQUAL "${default}")
        message(STATUS "CAM_LOG_FILE_DIR follows the new default of ${where}: \"${default}\" "
            "(was \"$CACHE{CAM_LOG_FILE_DIR}\")")
        set(CAM_LOG_FILE_DIR "${default}" CACHE STRING "${help}" FORCE)
    endif()
    set(CAM_LOG_FILE_DIR "${default}" CACHE STRING "${help}")
    set(CAM_LOG_FILE_DIR_DEFAULT "${default}" CACHE INTERNAL
        "the default of CAM_LOG_FILE_DIR at the last configure")
    if(NOT "$CACHE{CAM_LOG_FILE_DIR}" STREQUAL "${default}")
        message(WARNING "CAM_LOG_FILE_DIR is \"$CACHE{CAM_LOG_FILE_DIR}\", set in this build tree, "
            "not the component's default \"${default}\" (${where}): the plug-in appends there. "
            "-UCAM_LOG_FILE_DIR returns to the default.")
    endif()
endfunction()
