#!/usr/bin/env bash
# Cross-builds Flashwell for 64-bit Windows into build-windows/, installing what is missing
# (Debian 12): flashwell.exe, flashwell-demo.exe and flashwell-pedal.exe.
#   windows/build.sh [CMAKE ARGS...]    for example -DCMAKE_BUILD_TYPE=Debug
# Release by default. libjpeg-turbo and libpng for Windows are built once from Debian's sources
# and cached in ${XDG_CACHE_HOME:-~/.cache}/flashwell/windows (windows/image-libraries.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

FLASHWELL_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
                            dpkg-dev imagemagick)
need_packages "${FLASHWELL_PACKAGES[@]}" "${FLASHWELL_WINDOWS_PACKAGES[@]}"

image_libraries="$(windows/image-libraries.sh)"

dir=build-windows
# A new cache (other versions of the image libraries) means a new configuration.
if [ -f "$dir/CMakeCache.txt" ] && ! grep -qxF "FLASHWELL_WINDOWS_IMAGE_LIBRARIES:PATH=$image_libraries" "$dir/CMakeCache.txt"; then
    rm -f "$dir/build.ninja"
fi
build "$dir" --toolchain windows/toolchain-mingw64.cmake -DCMAKE_BUILD_TYPE=Release -DFLASHWELL_TESTS=OFF \
      -DFLASHWELL_WINDOWS_IMAGE_LIBRARIES="$image_libraries" "$@"
