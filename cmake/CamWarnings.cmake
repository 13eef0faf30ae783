# Warnings are errors for every target of the project; each target links this privately.
# The flags are BUILD.gn's too, written once in cam_k402mbqnv.gni.
include(${CMAKE_CURRENT_LIST_DIR}/CamGnLists.cmake)
add_library(cam_warnings INTERFACE)
target_compile_options(cam_warnings INTERFACE ${CAM_WARNING_FLAGS})
