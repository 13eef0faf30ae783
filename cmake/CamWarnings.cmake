# Warnings are errors for every target of the project; each target links this privately.
add_library(cam_warnings INTERFACE)
target_compile_options(cam_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wmissing-declarations -Wformat=2
    -Wno-format-nonliteral -Werror)
