#!/usr/bin/env bash
# Makes every file to publish for one firmware release, from the committed tree only.
#
#   packaging/release.sh [--image FILE.syx --product NAME --version TEXT --revision N]
#                        [--out DIR] [--work DIR]
#
# Without the firmware options the release carries the stand-in image (Bramblet 1.0.01, R739).
# It refuses a tree with uncommitted changes to tracked files, takes the commit HEAD into a
# clean checkout of its own (WORK/src, so the build sees no local file), builds the Debian
# packages there (packaging/build_deb.sh: Release, Debian's hardening flags) and the Windows
# files (windows/build.sh, cross-built with MinGW-w64) and writes into
# OUT, which holds nothing else:
#   flashwell_<program version>-<debian revision>+fw<firmware version>_amd64.deb
#   flashwell-pedal_<...same...>_amd64.deb
#   flashwell-<program version>+fw<firmware version>-windows-x64-setup.exe   the Windows installer
#   flashwell-<...same...>-windows-x64.zip, flashwell-demo-<...same...>-windows-x64.zip
#   RELEASE        the commit, its date, the firmware's facts and the image's SHA-256
#   SHA256SUMS     of every other file there (check with: cd OUT && sha256sum -c SHA256SUMS)
# Defaults: OUT = releases/flashwell-<program version>-firmware-<firmware version>/ and
# WORK = build-release/, both beside the sources; WORK is kept, so a second run rebuilds only
# what changed. Two runs from two different checkouts give byte-identical packages: the
# compilers see a fixed date (the changelog's last entry) and no build path, and the archives
# carry fixed times, owners and order.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '4,5p' "$0" | sed 's/^# *//' >&2; exit 2; }
image="" product="" version="" revision="" out="" work=""
while [ $# -gt 0 ]; do
    case "$1" in
        --image) image=$(realpath -e -- "${2:?}") ;;
        --product) product="${2?}" ;;
        --version) version="${2?}" ;;
        --revision) revision="${2?}" ;;
        --out) out=$(realpath -m -- "${2:?}") ;;
        --work) work=$(realpath -m -- "${2:?}") ;;
        *) usage ;;
    esac
    shift 2 || usage
done
say() { echo "release: $*" >&2; }
fail() { say "$*"; exit 1; }

# --- the committed tree ---------------------------------------------------------------------
cd "$source_dir"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    git status --short --untracked-files=no >&2
    fail "the tree has uncommitted changes; commit them (or stash them) first, a release is made from a commit"
fi
commit=$(git rev-parse HEAD)
commit_date=$(git log -1 --format=%ct HEAD)

work=${work:-$source_dir/build-release}
mkdir -p "$work"
# A clean checkout of the commit; kept between runs, so unchanged files keep their times.
if [ ! -d "$work/src/.git" ]; then
    git init -q "$work/src"
fi
git -C "$work/src" fetch -q --no-tags "$source_dir" HEAD
git -C "$work/src" -c advice.detachedHead=false checkout -q --force FETCH_HEAD
git -C "$work/src" clean -q -fdx
[ "$(git -C "$work/src" rev-parse HEAD)" = "$commit" ] || fail "the checkout in $work/src is not $commit"
src="$work/src"

# --- the firmware it carries ----------------------------------------------------------------
# Defaults come from the build's own defaults, read from the committed tree.
default() { sed -n "s/^set (FLASHWELL_FIRMWARE_$1 \"\\{0,1\\}\\([^\" ]*\\).*/\\1/p" "$src/firmware/CMakeLists.txt"; }
product=${product:-$(default PRODUCT)}
version=${version:-$(default VERSION)}
revision=${revision:-$(default REVISION)}
image=${image:-$src/firmware/$(sed -n 's|^set (FLASHWELL_FIRMWARE_IMAGE ${CMAKE_CURRENT_SOURCE_DIR}/\([^ ]*\)$|\1|p' "$src/firmware/CMakeLists.txt")}
[ -f "$image" ] || fail "cannot find the default firmware image ($image)"
program_version=$(sed -n 's/^project (Flashwell VERSION \([^ ]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$program_version" ] || fail "cannot read the program's version from CMakeLists.txt"
out=${out:-$source_dir/releases/flashwell-$program_version-firmware-$version}

# OUT is the release's own folder: made anew, or refused if it holds anything else.
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/RELEASE" ]; then
    fail "$out holds other files; name an empty or new folder with --out"
fi
rm -rf "$out"
mkdir -p "$out"

# --- build ----------------------------------------------------------------------------------
# The compilers and the archives take their date from the changelog's last entry, which
# changes with the program's version only, so that a release of another commit can reuse
# WORK's build (a date taken from each commit would rebuild all of JUCE every time).
export SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/packaging/changelog.Debian" -STimestamp)
say "building $commit for $product $version - R$revision in $work"
debs=$("$src/packaging/build_deb.sh" "$work/build" \
    -DFLASHWELL_FIRMWARE_IMAGE="$image" -DFLASHWELL_FIRMWARE_PRODUCT="$product" \
    -DFLASHWELL_FIRMWARE_VERSION="$version" -DFLASHWELL_FIRMWARE_REVISION="$revision" \
    -DFLASHWELL_FIRMWARE_IN_PACKAGE_VERSION=ON)

# publish FILE NAME...: copies each FILE into the release under its NAME. Every file of the
# release goes through here; SHA256SUMS lists them all.
published=()
publish() {
    while [ $# -ge 2 ]; do
        cp -- "$1" "$out/$2"
        published+=("$2")
        shift 2
    done
}

# The firmware's version goes into the package's version, so that the packages of two
# releases differ in name and apt sees the newer one: 2.0-1 with 1.0.01 is 2.0-1+fw1.0.01.
while IFS= read -r deb; do # one a line; a path may hold blanks
    name=$(basename "$deb")
    publish "$deb" "${name%_*_*}_$(dpkg-deb -f "$deb" Version)_${name##*_}"
done <<<"$debs"

# The same programs for Windows, from the same checkout and with the same options: the
# installer, the portable .zip and the demo's .zip (windows/build.sh), their names carrying both
# versions already.
say "building the Windows programs in $work/build-windows"
"$src/windows/build.sh" --dir "$work/build-windows" \
    -DFLASHWELL_FIRMWARE_IMAGE="$image" -DFLASHWELL_FIRMWARE_PRODUCT="$product" \
    -DFLASHWELL_FIRMWARE_VERSION="$version" -DFLASHWELL_FIRMWARE_REVISION="$revision" >&2
windows_files=("$work/build-windows/flashwell-$program_version+fw$version-windows-x64-setup.exe"
               "$work/build-windows/flashwell-$program_version+fw$version-windows-x64.zip"
               "$work/build-windows/flashwell-demo-$program_version+fw$version-windows-x64.zip")
for file in "${windows_files[@]}"; do
    [ -f "$file" ] || fail "the Windows build made no $(basename "$file")"
    publish "$file" "$(basename "$file")"
done

# --- what the release records ---------------------------------------------------------------
{
    echo "program: flashwell $program_version"
    echo "commit: $commit"
    echo "commit date: $(date -u -d "@$commit_date" '+%Y-%m-%d %H:%M:%S UTC')"
    echo "source date: $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC') (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, the changelog's last entry)"
    echo "firmware: $product $version - R$revision"
    echo "firmware image: $(basename "$image"), $(stat -c %s "$image") bytes, SHA-256 $(sha256sum "$image" | cut -d' ' -f1)"
    echo "built on: $(. /etc/os-release && echo "$PRETTY_NAME"), $(g++ --version | head -n1), cmake $(cmake --version | sed -n '1s/.* //p')"
    echo "for Windows: $(x86_64-w64-mingw32-g++-posix --version | head -n1), makensis $(makensis -VERSION), $(zip -v | sed -n '2s/^This is //p')"
} >"$out/RELEASE"
(cd "$out" && sha256sum -- "${published[@]}" RELEASE >SHA256SUMS)

say "made in $out:"
(cd "$out" && ls -l -- * >&2)
echo "$out"
