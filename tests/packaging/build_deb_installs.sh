#!/usr/bin/env bash
# packaging/build_deb.sh on a machine that has none of what it needs: it asks apt for every
# package its build uses, before it builds anything. The machine is played by stand-ins for
# dpkg-query (nothing installed), apt-get and sudo (they log what they were asked), and cmake
# (ends the run at the first build step, so nothing is built).
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir" || exit 2
source scripts/common.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
exit 1
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$work/asked"
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
cat >"$work/bin/cmake" <<STUB
#!/bin/sh
echo "cmake" >>"$work/asked"
exit 3
STUB
chmod +x "$work/bin/"*

PATH="$work/bin:$PATH" packaging/build_deb.sh "$work/build" >/dev/null 2>"$work/stderr"
status=$?

check "the build stops where the stand-in cmake ends it" "$status" 3
check "apt's lists are brought up to date first" "$(grep -c '^apt-get update' "$work/asked")" 1
install_line=$(grep '^apt-get .*install' "$work/asked")
for package in build-essential cmake ninja-build pkg-config juce-modules-source dpkg-dev; do
    check "asks apt for $package" "$(tr ' ' '\n' <<<"$install_line" | grep -cx -- "$package")" 1
done
check "installs before it configures" "$(tail -n1 "$work/asked")" cmake
check "says what it installs" "$(grep -c '^Installing:' "$work/stderr")" 1
verdict "packaging/build_deb.sh"
