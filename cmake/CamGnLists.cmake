# The facts both builds use, read from the GN settings file cam_k402mbqnv.gni where each is
# written once: the plug-in's sources in load order, the warning flags, the binary contract's
# compile and link flags, the default log directory, the test-support library's sources, the
# plug-in's file name.
#   cam_gn_list(<gn name> <cmake variable>)     a list of strings: NAME = [ "a", "b" ]
#   cam_gn_string(<gn name> <cmake variable>)   a string: NAME = "text"
include_guard()
set(CAM_GN_SETTINGS "${CMAKE_CURRENT_LIST_DIR}/../cam_k402mbqnv.gni")
cmake_path(NORMAL_PATH CAM_GN_SETTINGS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CAM_GN_SETTINGS}")
file(READ "${CAM_GN_SETTINGS}" cam_gn_settings)

function(cam_gn_list name out)
    if(NOT cam_gn_settings MATCHES "\n${name} = \\[([^]]*)\\]")
        message(FATAL_ERROR "${CAM_GN_SETTINGS}: no list \"${name} = [ ... ]\"")
    endif()
    string(REGEX MATCHALL "\"[^\"]*\"" quoted "${CMAKE_MATCH_1}")
    string(REPLACE "\"" "" items "${quoted}")
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(cam_gn_string name out)
    if(NOT cam_gn_settings MATCHES "\n *${name} = \"([^\"]*)\"")
        message(FATAL_ERROR "${CAM_GN_SETTINGS}: no string \"${name} = \"...\"\"")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# A string made of others, "$name" for each: cam_gn_expanded_string(<gn name> <cmake variable>)
function(cam_gn_expanded_string name out)
    cam_gn_string(${name} text)
    string(REGEX MATCHALL "\\$[a-z0-9_]+" references "${text}")
    foreach(reference IN LISTS references)
        string(SUBSTRING "${reference}" 1 -1 referenced)
        cam_gn_string(${referenced} value)
        string(REPLACE "${reference}" "${value}" text "${text}")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# `gn format` sorts a list of sources unless "# NOSORT" stands directly above it; the static
# initialisers run in the order of this one.
if(NOT cam_gn_settings MATCHES "\n# NOSORT\ncam_plugin_sources = \\[")
    message(FATAL_ERROR "${CAM_GN_SETTINGS}: cam_plugin_sources must stand directly below a "
        "\"# NOSORT\" line")
endif()
cam_gn_list(cam_plugin_sources CAM_PLUGIN_SOURCES)
cam_gn_list(cam_warning_flags CAM_WARNING_FLAGS)
cam_gn_list(cam_build_id_ldflags CAM_BUILD_ID_LDFLAGS)
cam_gn_list(cam_platform_contract_cflags_cc CAM_CONTRACT_CXX_FLAGS)
cam_gn_list(cam_platform_contract_ldflags CAM_CONTRACT_LDFLAGS)
cam_gn_string(cam_k402mbqnv_log_file_dir CAM_DEFAULT_LOG_FILE_DIR)
cam_gn_string(cam_plugin_output_name CAM_PLUGIN_OUTPUT_NAME)
cam_gn_string(cam_plugin_output_extension CAM_PLUGIN_OUTPUT_EXTENSION)
cam_gn_expanded_string(cam_plugin_unstripped_path CAM_PLUGIN_UNSTRIPPED_PATH)
