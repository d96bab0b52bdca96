#!/usr/bin/env bash
# Builds the image libraries that Debian's JUCE leaves out (libjpeg-turbo, libpng) as static
# Windows libraries from Debian's own source packages, once per set of versions and toolchain.
#   windows/image-libraries.sh   prints the prefix that holds include/ and lib/
# The cache is shared by every checkout of the user: ${XDG_CACHE_HOME:-~/.cache}/flashwell.
# zlib comes built from Debian (libz-mingw-w64-dev).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Pinned versions from bookworm's main suite (the security suite's newer sources may be missing
# on the mirror). Debian's patches, security fixes included, are applied by dpkg-source.
jpeg_package=libjpeg-turbo jpeg_version="${FLASHWELL_JPEG_VERSION:-1:2.1.5-2}"
png_package=libpng1.6 png_version="${FLASHWELL_PNG_VERSION:-1.6.39-2+deb12u5}"

cache="${XDG_CACHE_HOME:-$HOME/.cache}/flashwell/windows"
toolchain_id="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)-$(sha256sum "$here/toolchain-mingw64.cmake" | cut -c1-12)"
key="jpeg-${jpeg_version#*:}_png-${png_version}_gcc-${toolchain_id}"
prefix="$cache/image-libraries/$key"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

# A private apt configuration with deb-src twins of the system's entries: the system's own
# sources stay untouched, and no root is needed to fetch sources.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$apt_dir/sources.list.d/debian-src.sources"
else
    echo "deb-src http://deb.debian.org/debian bookworm main" > "$apt_dir/sources.list.d/debian-src.list"
fi
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1"
             -o "APT::Sandbox::User=$(id -un)")

work="$(mktemp -d "$cache/build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "Building libjpeg-turbo and libpng for Windows into $prefix" >&2
apt-get "${apt_options[@]}" -q update >&2
(cd "$work" && apt-get "${apt_options[@]}" -q source --download-only "$jpeg_package=$jpeg_version" "$png_package=$png_version" >&2)
(cd "$work" && for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >&2; done)

stage="$work/prefix"
cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
# shellcheck source=scripts/common.sh
source "$here/../scripts/common.sh"
compiler_cache

cmake -S "$work"/libjpeg-turbo-*/ -B "$work/jpeg-build" "${cross[@]}" "${launcher[@]}" \
      -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >&2
cmake --build "$work/jpeg-build" --target install >&2
# JUCE reads the library's internals (JPEG_INTERNALS), whose header the install leaves out.
cp "$work"/libjpeg-turbo-*/jpegint.h "$stage/include/"

cmake -S "$work"/libpng1.6-*/ -B "$work/png-build" "${cross[@]}" "${launcher[@]}" \
      -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include >&2
cmake --build "$work/png-build" --target install >&2

mkdir -p "$(dirname "$prefix")"
rm -rf "$prefix"
mv "$stage" "$prefix"
touch "$prefix/.complete"
echo "$prefix"
