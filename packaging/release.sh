#!/usr/bin/env bash
# Makes every file to publish for one firmware release, from the committed tree only.
#
#   packaging/release.sh [--image FILE.syx --product NAME --version TEXT --revision N]
#                        [--out DIR] [--work DIR]
#                        [--pkcs12 FILE.p12 --pkcs12-password-file FILE [--timestamp-url URL]]
#                        [--gpg-key KEYID]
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
#   RELEASE        the commit, its date, the firmware's facts and the image's SHA-256, the signer
#   SHA256SUMS     of every other file there (check with: cd OUT && sha256sum -c SHA256SUMS)
#   SHA256SUMS.asc with --gpg-key: a detached OpenPGP signature of SHA256SUMS by that key, from
#                  the caller's GNUPGHOME (gpg-agent asks for its passphrase, if it has one)
# With --pkcs12, the Windows programs (flashwell.exe, flashwell.com, flashwell-demo.exe), the
# uninstaller inside the installer and the installer are signed, Authenticode with SHA-256, by
# that certificate (packaging/sign-windows.sh), timestamped by URL when given; the installer
# and the .zip files carry the signed programs. The password goes from its file to osslsigncode
# only: never on a command line, in a log or in WORK. Without either option the release is
# unsigned, and says so.
# Defaults: OUT = releases/flashwell-<program version>-firmware-<firmware version>/ and
# WORK = build-release/, both beside the sources; WORK is kept, so a second run rebuilds only
# what changed. Two runs from two different checkouts give byte-identical packages: the
# compilers see a fixed date (the changelog's last entry) and no build path, and the archives
# carry fixed times, owners and order.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '4,7p' "$0" | sed 's/^# *//' >&2; exit 2; }
image="" product="" version="" revision="" out="" work=""
pkcs12="" password_file="" timestamp_url="" gpg_key=""
while [ $# -gt 0 ]; do
    case "$1" in
        --image) image=$(realpath -e -- "${2:?}") ;;
        --product) product="${2?}" ;;
        --version) version="${2?}" ;;
        --revision) revision="${2?}" ;;
        --out) out=$(realpath -m -- "${2:?}") ;;
        --work) work=$(realpath -m -- "${2:?}") ;;
        --pkcs12) pkcs12=$(realpath -e -- "${2:?}") ;;
        --pkcs12-password-file) password_file=$(realpath -e -- "${2:?}") ;;
        --timestamp-url) timestamp_url="${2:?}" ;;
        --gpg-key) gpg_key="${2:?}" ;;
        *) usage ;;
    esac
    shift 2 || usage
done
say() { echo "release: $*" >&2; }
fail() { say "$*"; exit 1; }
source "$source_dir/scripts/common.sh"

# --- the signing material, checked before the long build --------------------------------------
[ -n "$pkcs12" ] || [ -z "$password_file$timestamp_url" ] || fail "--pkcs12-password-file and --timestamp-url go with --pkcs12"
windows_signer="" openpgp_signer=""
if [ -n "$pkcs12" ]; then
    [ -n "$password_file" ] || fail "--pkcs12 needs --pkcs12-password-file (a file holding the password, never the password itself)"
    need_packages osslsigncode openssl >&2
    # openssl takes the password from the file itself (file:), so it is on no command line.
    # -legacy: a .p12 exported with RC2 or 3DES, as older tools and Windows write them.
    certificate() { openssl pkcs12 -in "$pkcs12" -passin "file:$password_file" -nokeys -clcerts "$@" 2>/dev/null; }
    windows_signer=$({ certificate || certificate -legacy; } |
        openssl x509 -noout -subject -nameopt oneline 2>/dev/null | sed 's/^subject= *//') ||
        fail "cannot open $pkcs12 with the password in $password_file"
    [ -n "$windows_signer" ] || fail "cannot open $pkcs12 with the password in $password_file"
fi
if [ -n "$gpg_key" ]; then
    need_packages gnupg >&2
    openpgp_signer=$(gpg --batch --with-colons --list-secret-keys -- "$gpg_key" 2>/dev/null |
        awk -F: '$1 == "fpr" { print $10; exit }')
    [ -n "$openpgp_signer" ] || fail "no secret OpenPGP key $gpg_key in ${GNUPGHOME:-~/.gnupg}"
fi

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
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$src/packaging/changelog.Debian" -STimestamp)
export SOURCE_DATE_EPOCH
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
windows_dir="$work/build-windows"
if [ -n "$pkcs12" ]; then
    # Packed once more from the same programs, signed, into a folder of its own: the build's
    # own files stay unsigned, so that an unsigned release after this one is the same as before.
    say "signing the Windows programs, the uninstaller and the installer (Authenticode, SHA-256${timestamp_url:+, timestamped by $timestamp_url})"
    windows_dir="$work/windows-signed"
    rm -rf "$windows_dir"
    FLASHWELL_SIGN="$src/packaging/sign-windows.sh" FLASHWELL_PKCS12="$pkcs12" \
        FLASHWELL_PKCS12_PASSWORD_FILE="$password_file" FLASHWELL_TIMESTAMP_URL="$timestamp_url" \
        "$src/windows/package.sh" "$work/build-windows" "$src" "$program_version" "$version" "$windows_dir" >&2
fi
windows_files=("$windows_dir/flashwell-$program_version+fw$version-windows-x64-setup.exe"
               "$windows_dir/flashwell-$program_version+fw$version-windows-x64.zip"
               "$windows_dir/flashwell-demo-$program_version+fw$version-windows-x64.zip")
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
    if [ -z "$pkcs12" ]; then
        echo "Windows files signed: no (unsigned release)"
    elif [ -n "$timestamp_url" ]; then
        echo "Windows files signed: Authenticode, SHA-256, by $windows_signer, timestamped by $timestamp_url"
    else
        echo "Windows files signed: Authenticode, SHA-256, by $windows_signer, not timestamped"
    fi
    if [ -n "$openpgp_signer" ]; then
        echo "SHA256SUMS signed: SHA256SUMS.asc, OpenPGP key $openpgp_signer"
    else
        echo "SHA256SUMS signed: no (unsigned release)"
    fi
} >"$out/RELEASE"
(cd "$out" && sha256sum -- "${published[@]}" RELEASE >SHA256SUMS)
if [ -n "$gpg_key" ]; then
    say "signing SHA256SUMS with OpenPGP key $openpgp_signer"
    gpg --batch --yes --local-user "$openpgp_signer" --armor --detach-sign \
        --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS"
fi
[ -n "$pkcs12" ] || say "unsigned: the Windows files carry no Authenticode signature (--pkcs12 signs them)"
[ -n "$gpg_key" ] || say "unsigned: no SHA256SUMS.asc (--gpg-key signs SHA256SUMS)"

say "made in $out:"
(cd "$out" && ls -l -- * >&2)
echo "$out"
