# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model, so std::thread
# and std::mutex work). Used by windows/build.sh; works with any `cmake --toolchain`.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (FLASHWELL_MINGW x86_64-w64-mingw32)
set (CMAKE_C_COMPILER ${FLASHWELL_MINGW}-gcc-posix)
set (CMAKE_CXX_COMPILER ${FLASHWELL_MINGW}-g++-posix)
set (CMAKE_RC_COMPILER ${FLASHWELL_MINGW}-windres)

# Libraries and headers come from the MinGW tree (and the image libraries' prefix, added with
# CMAKE_PREFIX_PATH); programs such as juceaide run on this machine. Packages are looked up in
# both, so that find_package (JUCE) still finds the host's JUCE modules.
set (CMAKE_FIND_ROOT_PATH /usr/${FLASHWELL_MINGW})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The JUCE modules and their CMake package are the host's (Debian's juce-modules-source, for
# the amd64 build machine); juceaide, which JUCE's functions run, is a host program too.
list (APPEND CMAKE_PREFIX_PATH /usr/lib/x86_64-linux-gnu/cmake)
