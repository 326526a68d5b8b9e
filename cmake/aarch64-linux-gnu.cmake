# Cross-build for 64-bit ARM Linux (Debian: g++-aarch64-linux-gnu).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The programs are built for the baseline ARM64 processor (ARMv8-A, which always has NEON).
# The build-time tools, test discovery and ctest run them under user-mode emulation (Debian:
# qemu-user), with the target's C and C++ runtime from the cross toolchain's sysroot. ALSA is
# opened at run time as on x86-64, so the build needs no audio library for the target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TICKPLAY_ARM64_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${TICKPLAY_ARM64_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TICKPLAY_ARM64_PREFIX}-g++)
set(TICKPLAY_ARM64_SYSROOT /usr/${TICKPLAY_ARM64_PREFIX})

set(CMAKE_FIND_ROOT_PATH ${TICKPLAY_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${TICKPLAY_ARM64_SYSROOT})
# GoogleTest is built from Debian's source for the target by tests/CMakeLists.txt, as for Windows.
