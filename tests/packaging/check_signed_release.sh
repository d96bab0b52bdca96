#!/usr/bin/env bash
# A signed release made with throwaway material this script makes itself: a CA, a code-signing
# certificate under it (in a .p12 with a random password), a timestamp authority under the same
# CA (answering on this machine's loopback), and an OpenPGP key in a GNUPGHOME of its own.
#   check_signed_release.sh WORK_DIR
# WORK_DIR is packaging/release.sh's --work (kept between runs: the builds are incremental).
# The release is made from the checkout's files as they are (tracked and new ones, committed
# into a scratch repository), so that it can run on a tree with changes. Checks: every signed
# file verifies against that CA, and a copy with one byte changed does not; the installer
# installs (under Wine) and the .zip holds the signed programs; stripping a program's signature
# gives back the unsigned program of the build; gpg --verify SHA256SUMS.asc holds, and fails
# for a changed list; the password is in no file of the release, of its log or of WORK_DIR.
# Then an unsigned release of the same work says so and carries the build's unsigned files.
# Prints the time signing adds.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
source "$source_dir/scripts/common.sh"
need_packages osslsigncode gnupg openssl python3 wine64 unzip >&2
work_dir=$(realpath -m "$1")
tmp=$(mktemp -d)
fail=0
tsa_pid=""
cleanup() {
    [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null
    [ -z "${WINEPREFIX:-}" ] || { /usr/lib/wine/wineserver -k 2>/dev/null; /usr/lib/wine/wineserver -w 2>/dev/null; }
    gpgconf --homedir "$tmp/gnupg" --kill all 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
check() { if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected $3, got $2"; fail=1; return 1; fi; }

# --- throwaway material ------------------------------------------------------------------------
keys="$tmp/keys"
mkdir -p "$keys"
(
    set -e
    cd "$keys"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Flashwell throwaway CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    issue() { # NAME SUBJECT EXTENDED_KEY_USAGE
        openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2"
        printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$3" >"$1.ext"
        openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 2 \
            -extfile "$1.ext" -out "$1.pem"
    }
    issue maker "/CN=Flashwell throwaway maker/O=Oxbay test" codeSigning
    issue tsa "/CN=Flashwell throwaway timestamps" critical,timeStamping
    # A password with a blank and shell characters, ending in a newline as an editor leaves it.
    echo "thrw \$a'y-$(openssl rand -hex 12)" >password
    openssl pkcs12 -export -inkey maker.key -in maker.pem -certfile ca.pem -out maker.p12 -passout file:password
    rm maker.key
) >"$tmp/keys.log" 2>&1 || { cat "$tmp/keys.log"; check "the throwaway certificates are made" no yes; exit 1; }
password=$(head -n1 "$keys/password")

export GNUPGHOME="$tmp/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Flashwell throwaway maker <maker@example.invalid>" ed25519 sign 2d 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
check "the throwaway OpenPGP key is made" "$([ -n "$fingerprint" ] && echo yes)" yes || exit 1

# A timestamp authority (RFC 3161) on the loopback: openssl ts answers each query.
cat >"$keys/tsa.cnf" <<EOF
[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = $keys/tsa.serial
crypto_device = builtin
signer_cert = $keys/tsa.pem
signer_key = $keys/tsa.key
certs = $keys/ca.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
echo 01 >"$keys/tsa.serial"
/usr/bin/python3 - "$keys/tsa.cnf" "$tmp/tsa.port" <<'EOF' &
import http.server, subprocess, sys
class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", sys.argv[1], "-queryfile", "/dev/stdin",
                                "-out", "/dev/stdout"], input=query, capture_output=True).stdout
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
open(sys.argv[2], "w").write(str(server.server_port))
server.serve_forever()
EOF
tsa_pid=$!
for _ in $(seq 100); do [ -s "$tmp/tsa.port" ] && break; sleep 0.1; done
timestamp_url="http://127.0.0.1:$(cat "$tmp/tsa.port" 2>/dev/null)/"

# --- the release -------------------------------------------------------------------------------
# The checkout's files as they are, committed in a scratch repository.
src="$tmp/src"
mkdir -p "$src"
(cd "$source_dir" && git ls-files -co --exclude-standard -z | tar --null -T - --ignore-failed-read -cf -) | tar -xf - -C "$src"
git -C "$src" init -q
git -C "$src" add -A
git -C "$src" -c user.name=test -c user.email=test@example.invalid commit -q -m "the tree under test"

release() { # OUT LOG [OPTIONS...]
    local out="$1" log="$2"
    shift 2
    "$src/packaging/release.sh" --work "$work_dir" --out "$out" "$@" >"$log" 2>&1
}
t0=$(date +%s%N)
release "$tmp/unsigned" "$tmp/unsigned.log"
check "an unsigned release is made" "$?" 0 || { tail -n 30 "$tmp/unsigned.log"; exit 1; }
unsigned_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
t0=$(date +%s%N)
release "$tmp/signed" "$tmp/signed.log" --pkcs12 "$keys/maker.p12" --pkcs12-password-file "$keys/password" \
    --timestamp-url "$timestamp_url" --gpg-key "$fingerprint"
check "a signed release is made" "$?" 0 || { tail -n 30 "$tmp/signed.log"; exit 1; }
signed_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
echo "the same release unsigned then signed, both with nothing to rebuild: $unsigned_ms ms, $signed_ms ms"

check "the unsigned release says that it is unsigned" \
    "$(grep -c '^release: unsigned: ' "$tmp/unsigned.log")/$(grep -c 'signed: no (unsigned release)$' "$tmp/unsigned/RELEASE")" 2/2
check "it has no SHA256SUMS.asc" "$([ -e "$tmp/unsigned/SHA256SUMS.asc" ] || echo none)" none
check "the signed release names its signers in RELEASE" \
    "$(grep -cx ".*Flashwell throwaway maker.*, timestamped by $timestamp_url\|SHA256SUMS signed: SHA256SUMS.asc, OpenPGP key $fingerprint" "$tmp/signed/RELEASE")" 2

# --- Authenticode --------------------------------------------------------------------------------
verifies() { osslsigncode verify -CAfile "$keys/ca.pem" -TSA-CAfile "$keys/ca.pem" -in "$1" >"$tmp/verify.log" 2>&1; }
timestamped() { grep -q '^Timestamp Server Signature verification: ok' "$tmp/verify.log"; }
# with_changed_byte FILE: a copy of FILE with one byte in its middle changed.
with_changed_byte() {
    local copy offset
    copy="$tmp/changed-$(basename "$1")"
    offset=$(( $(stat -c %s "$1") / 2 ))
    cp "$1" "$copy"
    # shellcheck disable=SC2059 # the format is the octal escape of the new byte
    printf "\\$(printf '%03o' $(( ($(od -An -tu1 -j "$offset" -N1 "$1") + 1) % 256 )))" |
        dd of="$copy" bs=1 seek="$offset" conv=notrunc status=none
    echo "$copy"
}
# signed FILE WHAT: FILE verifies against the throwaway CA with a timestamp, a changed copy not.
signed() {
    verifies "$1"
    check "$2 verifies against the throwaway CA" "$?" 0 || sed -n '1,40p' "$tmp/verify.log"
    check "$2 is timestamped" "$(timestamped && echo yes)" yes
    verifies "$(with_changed_byte "$1")"
    check "$2 with one byte changed does not verify" "$?" 1
}

setup=$(echo "$tmp"/signed/flashwell-*-windows-x64-setup.exe)
signed "$setup" "the installer"

mkdir -p "$tmp/portable" "$tmp/demo"
unzip -q -d "$tmp/portable" "$(echo "$tmp"/signed/flashwell-[0-9]*-windows-x64.zip)"
unzip -q -d "$tmp/demo" "$(echo "$tmp"/signed/flashwell-demo-*-windows-x64.zip)"
portable=$(echo "$tmp"/portable/*/)
for program in flashwell.exe flashwell.com; do
    signed "$portable/$program" "$program in the portable .zip"
done
signed "$(echo "$tmp"/demo/*/flashwell-demo.exe)" "flashwell-demo.exe in the demo's .zip"

# Stripping the signature gives back the program the build made, byte for byte.
for program in flashwell.exe flashwell.com; do
    osslsigncode remove-signature -in "$portable/$program" -out "$tmp/stripped-$program" >/dev/null 2>&1
    check "$program without its signature is the build's unsigned $program" \
        "$(cmp -s "$tmp/stripped-$program" "$work_dir/build-windows/$program" && echo same)" same
done

# Without a timestamp two signatures of one program are the same, byte for byte.
for run in 1 2; do
    cp "$work_dir/build-windows/flashwell.com" "$tmp/again-$run.com"
    SOURCE_DATE_EPOCH=1700000000 FLASHWELL_PKCS12="$keys/maker.p12" FLASHWELL_PKCS12_PASSWORD_FILE="$keys/password" \
        "$src/packaging/sign-windows.sh" "$tmp/again-$run.com"
done
check "two signatures without a timestamp are the same, byte for byte" \
    "$(verifies "$tmp/again-1.com" && cmp -s "$tmp/again-1.com" "$tmp/again-2.com" && echo same)" same

# The installer installs the signed programs and a signed uninstaller (silently, under Wine).
export WINEDEBUG=-all WINEPREFIX="$tmp/prefix"
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
timeout 300 /usr/lib/wine/wine64 "Z:$(echo "$setup" | tr / '\\')" /S >/dev/null 2>&1
check "the signed installer installs silently" "$?" 0
installed="$WINEPREFIX/drive_c/Program Files/Flashwell"
for program in flashwell.exe flashwell.com; do
    check "it installs the signed $program, the one in the .zip" \
        "$(cmp -s "$installed/$program" "$portable/$program" && echo same)" same
done
signed "$installed/uninstall.exe" "the uninstaller it installs"

# The unsigned release carries the build's own unsigned files.
for file in "$tmp"/unsigned/flashwell-*-windows-x64*; do
    check "the unsigned release's $(basename "$file") is the build's" \
        "$(cmp -s "$file" "$work_dir/build-windows/$(basename "$file")" && echo same)" same
done

# --- OpenPGP ---------------------------------------------------------------------------------------
(cd "$tmp/signed" && sha256sum --quiet -c SHA256SUMS)
check "SHA256SUMS holds for every file of the signed release" "$?" 0
gpg --batch --verify "$tmp/signed/SHA256SUMS.asc" "$tmp/signed/SHA256SUMS" 2>"$tmp/gpg.log"
check "gpg --verify SHA256SUMS.asc holds" "$?" 0 || cat "$tmp/gpg.log"
check "it names the throwaway key" "$(grep -c "using EDDSA key $fingerprint" "$tmp/gpg.log")" 1
sed '1s/^./0/' "$tmp/signed/SHA256SUMS" >"$tmp/SHA256SUMS"
gpg --batch --verify "$tmp/signed/SHA256SUMS.asc" "$tmp/SHA256SUMS" 2>/dev/null
check "gpg --verify fails for a changed SHA256SUMS" "$?" 1

# --- the password ------------------------------------------------------------------------------------
leaks=$(grep -rlaF -- "$password" "$tmp/signed" "$tmp/signed.log" "$work_dir" 2>/dev/null)
check "the password is in no file of the release, its log or the work folder" "${leaks:-none}" none

exit $fail
