# The real libboundscheck, built here from its unmodified sources (CAM_BOUNDSCHECK_SOURCE_DIR):
# the target boundscheck, libboundscheck.so as the stand-in's, so that the plug-in, the suite and
# the stand-in's own contract tests run against the library the device has. Its sources stay
# where they are; only this build's objects are made.

get_filename_component(cam_boundscheck_dir "${CAM_BOUNDSCHECK_SOURCE_DIR}" ABSOLUTE
    BASE_DIR "${PROJECT_SOURCE_DIR}")
# The four functions we call and the printf engine behind two of them: a folder without them is
# not the library's source.
set(cam_boundscheck_required include/securec.h include/securectype.h src/memcpy_s.c
    src/memset_s.c src/snprintf_s.c src/vsnprintf_s.c src/secureprintoutput_a.c)
set(cam_boundscheck_missing "")
foreach(file IN LISTS cam_boundscheck_required)
    if(NOT EXISTS "${cam_boundscheck_dir}/${file}")
        list(APPEND cam_boundscheck_missing "${file}")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${cam_boundscheck_dir}")
    set(cam_boundscheck_problem "there is no folder ${cam_boundscheck_dir}")
elseif(cam_boundscheck_missing)
    list(JOIN cam_boundscheck_missing ", " cam_boundscheck_missing)
    set(cam_boundscheck_problem "${cam_boundscheck_dir} lacks ${cam_boundscheck_missing}")
endif()
if(cam_boundscheck_problem)
    message(FATAL_ERROR "CAM_BOUNDSCHECK_SOURCE_DIR=${CAM_BOUNDSCHECK_SOURCE_DIR}: no "
        "libboundscheck source, ${cam_boundscheck_problem}. Name the folder that holds its "
        "include/ and src/, or leave the variable empty for the stand-in.")
endif()

file(GLOB cam_boundscheck_sources CONFIGURE_DEPENDS "${cam_boundscheck_dir}/src/*.c")
add_library(boundscheck SHARED ${cam_boundscheck_sources})
# Its headers are another project's: our warnings do not apply to them.
target_include_directories(boundscheck SYSTEM PUBLIC "${cam_boundscheck_dir}/include")
# The hardening its own makefile builds with; its warnings are its maintainers' affair.
target_compile_options(boundscheck PRIVATE -fstack-protector-all --param ssp-buffer-size=4 -w)
target_compile_definitions(boundscheck PRIVATE NDEBUG _FORTIFY_SOURCE=2)
target_link_options(boundscheck PRIVATE "LINKER:-z,relro,-z,now,-z,noexecstack")
message(STATUS "Building libboundscheck from ${cam_boundscheck_dir}")

install(TARGETS boundscheck LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES "${cam_boundscheck_dir}/include/securec.h"
    "${cam_boundscheck_dir}/include/securectype.h" DESTINATION ${CAM_PLATFORM_INCLUDE_INSTALL_DIR})
