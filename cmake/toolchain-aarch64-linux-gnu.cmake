# Cross build for the device's architecture with Debian's g++-aarch64-linux-gnu; target programs
# (the test suite) run on the workstation under qemu-aarch64 with the Debian sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CAM_AARCH64_TRIPLE aarch64-linux-gnu)
set(CAM_AARCH64_SYSROOT /usr/${CAM_AARCH64_TRIPLE} CACHE PATH "Target libraries for qemu")

set(CMAKE_C_COMPILER ${CAM_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CAM_AARCH64_TRIPLE}-g++)

# Target libraries and headers come from the Debian multiarch sysroot only; programs (ninja,
# python, ...) from the workstation.
set(CMAKE_FIND_ROOT_PATH ${CAM_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# binfmt_misc is not mounted on the build machines: CTest (and gtest discovery) start every
# target program through the emulator explicitly.
find_program(CAM_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CAM_QEMU_AARCH64};-L;${CAM_AARCH64_SYSROOT}")
