# Warnings are errors for every target of the project; each target links this privately.
# BUILD.gn's config("cam_warnings") holds the same flags (the test gn_warning_flags compares).
set(CAM_WARNING_FLAGS
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wmissing-declarations -Wformat=2
    -Wno-format-nonliteral -Werror)
add_library(cam_warnings INTERFACE)
target_compile_options(cam_warnings INTERFACE ${CAM_WARNING_FLAGS})
