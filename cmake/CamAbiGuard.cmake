# ABI guard: what the host relies on (the exports, the vtables of ISensorSpec and IImagingParam,
# the host records), read by abidw from the plug-in's debug info and compared by abidiff with
# the baseline committed for this build kind, abi/cam.TQM.k402mbqnv.<processor>.abi.
#   abi-check           compare; any difference fails and prints abidiff's report
#   abi-baseline        rewrite the baseline from this build, after a deliberate change
#   abi-guard-selftest  a copy with two slots and two record fields swapped must fail the check
# Like with like: the baselines come from g++ RelWithDebInfo builds with the compiler's own C++
# library and no sanitizer (presets default and aarch64); other kinds have no baseline.
set(CAM_ABI_BASELINE "${PROJECT_SOURCE_DIR}/abi/cam.TQM.k402mbqnv.${CMAKE_SYSTEM_PROCESSOR}.abi")
set(CAM_ABI_WORK_DIR "${PROJECT_BINARY_DIR}/abi")
set(CAM_ABI_TARGETS abi-check abi-baseline abi-guard-selftest)

find_program(CAM_ABIDW abidw)
find_program(CAM_ABIDIFF abidiff)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(cam_abi_unavailable "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo"
   OR CAM_SANITIZE OR CAM_CXX_STDLIB OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|aarch64)$")
    set(cam_abi_unavailable
        "no ABI baseline for this build kind: use build/default or build/aarch64")
elseif(NOT CAM_ABIDW OR NOT CAM_ABIDIFF)
    set(cam_abi_unavailable "abidw and abidiff not found: install abigail-tools")
elseif(NOT Python3_Interpreter_FOUND)
    set(cam_abi_unavailable "python3 not found")
endif()
if(cam_abi_unavailable)
    foreach(target IN LISTS CAM_ABI_TARGETS)
        add_custom_target(${target}
            COMMAND ${CMAKE_COMMAND} -E echo "${target}: ${cam_abi_unavailable}"
            COMMAND ${CMAKE_COMMAND} -E false
            VERBATIM)
    endforeach()
    return()
endif()

set(cam_abi_guard ${Python3_EXECUTABLE} "${PROJECT_SOURCE_DIR}/abi/abi_guard.py")
set(cam_abi_paths --baseline "${CAM_ABI_BASELINE}" --source-dir "${PROJECT_SOURCE_DIR}")
set(cam_abi_check_comment "ABI of the plug-in against ${CAM_ABI_BASELINE}")
set(cam_abi_baseline_comment "Refreshing ${CAM_ABI_BASELINE}")
foreach(command check baseline)
    add_custom_target(abi-${command}
        COMMAND ${cam_abi_guard} ${command} --library $<TARGET_FILE:cam_k402mbqnv>
            ${cam_abi_paths} --work-dir "${CAM_ABI_WORK_DIR}"
        COMMENT "${cam_abi_${command}_comment}"
        USES_TERMINAL VERBATIM)
    add_dependencies(abi-${command} cam_k402mbqnv)
endforeach()

# The mutated copy is configured as this build is.
set(cam_abi_configure -G "${CMAKE_GENERATOR}" "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
    "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}" "-DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}")
if(CMAKE_TOOLCHAIN_FILE)
    list(APPEND cam_abi_configure "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
endif()
add_custom_target(abi-guard-selftest
    COMMAND ${cam_abi_guard} selftest ${cam_abi_paths} --work-dir "${CAM_ABI_WORK_DIR}/selftest"
        --cmake "${CMAKE_COMMAND}" -- ${cam_abi_configure}
    COMMENT "ABI guard on a copy with two slots and two record fields swapped"
    USES_TERMINAL VERBATIM)
