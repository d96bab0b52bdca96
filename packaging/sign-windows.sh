#!/usr/bin/env bash
# Signs one Windows program or installer in place, Authenticode with SHA-256 (osslsigncode):
#   FLASHWELL_PKCS12=FILE.p12 FLASHWELL_PKCS12_PASSWORD_FILE=FILE [FLASHWELL_TIMESTAMP_URL=URL] \
#       sign-windows.sh PROGRAM.exe
# packaging/release.sh sets the environment; windows/package.sh and makensis (the uninstaller)
# call it. The password goes from its file straight to osslsigncode (-readpass): it is never on
# a command line, in the environment or in a file this writes. Without a timestamp URL the
# signature carries the time SOURCE_DATE_EPOCH, so that two runs sign alike; with one, a
# timestamp authority countersigns the time of signing, and the signature stays valid after
# the certificate expires.
set -euo pipefail
file="$1"
pkcs12="${FLASHWELL_PKCS12:?the PKCS#12 file of the signing certificate}"
password_file="${FLASHWELL_PKCS12_PASSWORD_FILE:?the file holding its password}"

options=(-pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 -n Flashwell)
if [ -n "${FLASHWELL_TIMESTAMP_URL:-}" ]; then
    options+=(-ts "$FLASHWELL_TIMESTAMP_URL")
elif [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    options+=(-time "$SOURCE_DATE_EPOCH")
fi

signed="$file.signed"
rm -f "$signed"
trap 'rm -f "$signed"' EXIT
osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >/dev/null
mv "$signed" "$file"
