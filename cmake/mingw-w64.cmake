# Cross-build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix thread model compiler is the one with std::thread and std::mutex (the win32 model of
# GCC 12 lacks them). Everything is linked statically, so the programs import only system DLLs
# (KERNEL32, msvcrt, WINMM) and run from a plain copy. Tests run under Wine through the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TICKPLAY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TICKPLAY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TICKPLAY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TICKPLAY_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TICKPLAY_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TICKPLAY_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# GCC does not align the Windows stack to 32 bytes for AVX values it spills there (GCC bug 54412),
# so an aligned vector move to the stack in the AVX2 mixer could fault. The assembler writes
# every aligned vector move as its unaligned twin, which is as fast on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Libraries and headers come from the MinGW sysroot only; programs (the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TICKPLAY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest, test discovery and build-time tools run the .exe files under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run)
