# The platform's own HiLog, task runtime and bounds-checking libraries (CAM_PLATFORM_LIBS=SYSTEM):
# found under the file names and in the directories the device uses, inside CMAKE_SYSROOT when
# one is set. They become the imported targets hilog, ffrt and boundscheck, the names the
# stand-ins have; nothing is built or installed for them.

# A 64-bit device keeps its libraries in lib64, a 32-bit one in lib.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(cam_device_libdir lib64)
else()
    set(cam_device_libdir lib)
endif()
set(CAM_SYSTEM_LIBRARY_PATH "/system/${cam_device_libdir};/vendor/${cam_device_libdir}"
    CACHE STRING "Where the platform's libraries are looked for, in order (inside CMAKE_SYSROOT)")
set(CAM_SYSTEM_INCLUDE_PATH "/usr/include" CACHE STRING
    "Where the platform's headers are looked for, each also with the component's name appended")
# The platform names its own libraries *.z.so unless their target says otherwise: that name
# first, the plain one second.
set(CAM_HILOG_LIBRARY_NAMES "libhilog.z.so;libhilog.so" CACHE STRING
    "File names of HiLog's library, in order of preference")
set(CAM_FFRT_LIBRARY_NAMES "libffrt.z.so;libffrt.so" CACHE STRING
    "File names of the task runtime's library, in order of preference")
set(CAM_BOUNDSCHECK_LIBRARY_NAMES "libsec_shared.z.so;libsec_shared.so" CACHE STRING
    "File names of the bounds-checking library, in order of preference")

# Inside the sysroot (and a toolchain's find roots) only: a workstation's copy never stands in.
set(cam_find_roots ${CMAKE_FIND_ROOT_PATH} ${CMAKE_SYSROOT})
if(cam_find_roots)
    set(cam_find_scope ONLY_CMAKE_FIND_ROOT_PATH)
else()
    set(cam_find_scope NO_CMAKE_FIND_ROOT_PATH)
endif()

# Every search that fails adds a line, naming what and where, to the one configure error.
set(cam_system_missing "")
macro(cam_report_missing what)
    set(searched "")
    foreach(dir IN ITEMS ${ARGN})
        if(cam_find_roots)
            foreach(root IN LISTS cam_find_roots)
                list(APPEND searched "${root}${dir}")
            endforeach()
        else()
            list(APPEND searched "${dir}")
        endif()
    endforeach()
    list(JOIN searched ", " searched)
    string(APPEND cam_system_missing "  ${what}, searched in ${searched}\n")
endmacro()

# cam_system_library(<target> <component> <names variable> <header>...): the imported target,
# from the first of the file names found on the library path, with the folders that hold the
# headers (in an include path, or in its <component> subfolder).
macro(cam_system_library target component namesVar)
    string(TOUPPER "CAM_SYSTEM_${target}_LIBRARY" libraryVar)
    find_library(${libraryVar} NAMES ${${namesVar}} NAMES_PER_DIR
        PATHS ${CAM_SYSTEM_LIBRARY_PATH} NO_DEFAULT_PATH ${cam_find_scope})
    set(found ON)
    if(NOT ${libraryVar})
        list(JOIN ${namesVar} " or " names)
        cam_report_missing("library ${names} (${namesVar})" ${CAM_SYSTEM_LIBRARY_PATH})
        set(found OFF)
    endif()
    set(includeDirs "")
    foreach(header IN ITEMS ${ARGN})
        string(MAKE_C_IDENTIFIER "CAM_SYSTEM_${header}_DIR" headerVar)
        string(TOUPPER "${headerVar}" headerVar)
        find_path(${headerVar} ${header} PATHS ${CAM_SYSTEM_INCLUDE_PATH}
            PATH_SUFFIXES ${component} NO_DEFAULT_PATH ${cam_find_scope})
        if(${headerVar})
            list(APPEND includeDirs "${${headerVar}}")
        else()
            set(dirs "")
            foreach(dir IN LISTS CAM_SYSTEM_INCLUDE_PATH)
                list(APPEND dirs "${dir}/${component}" "${dir}")
            endforeach()
            cam_report_missing("header ${header}" ${dirs})
            set(found OFF)
        endif()
    endforeach()
    if(found)
        list(REMOVE_DUPLICATES includeDirs)
        add_library(${target} SHARED IMPORTED GLOBAL)
        set_target_properties(${target} PROPERTIES
            IMPORTED_LOCATION "${${libraryVar}}"
            INTERFACE_INCLUDE_DIRECTORIES "${includeDirs}")
        message(STATUS "Platform library ${component}: ${${libraryVar}}")
    endif()
endmacro()

# The headers the plug-in includes. camhost and the test suite also read the records through
# the HiLog stand-in's capture interface: they build only against a sysroot whose HiLog is the
# stand-in, as the system-libraries CI stage stages one.
set(cam_hilog_headers hilog_print_dict.h)
if(BUILD_TESTING OR CAM_BUILD_TOOLS)
    list(APPEND cam_hilog_headers hilog_capture.h)
endif()
cam_system_library(hilog hilog CAM_HILOG_LIBRARY_NAMES ${cam_hilog_headers})
cam_system_library(ffrt ffrt CAM_FFRT_LIBRARY_NAMES ffrt_task.h)
cam_system_library(boundscheck bounds_checking_function CAM_BOUNDSCHECK_LIBRARY_NAMES securec.h)

if(cam_system_missing)
    set(hint "")
    if(cam_system_missing MATCHES "hilog_capture.h")
        set(hint "hilog_capture.h comes with the HiLog stand-in only: against the platform's own "
            "HiLog, configure with -DBUILD_TESTING=OFF -DCAM_BUILD_TOOLS=OFF.\n")
    endif()
    message(FATAL_ERROR "CAM_PLATFORM_LIBS=SYSTEM: not found:\n${cam_system_missing}"
        "Point CAM_SYSTEM_LIBRARY_PATH, CAM_SYSTEM_INCLUDE_PATH or CMAKE_SYSROOT to them, or set "
        "the file names in CAM_*_LIBRARY_NAMES.\n" ${hint})
endif()
set(CAM_OWN_BOUNDSCHECK OFF CACHE INTERNAL "")
