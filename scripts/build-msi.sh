#!/usr/bin/env bash
# Builds the Windows installer with wixl from the cross build (running
# scripts/build-windows.sh first when the programs are missing):
# ${WIN_BUILD_DIR:-build-win}/kq-flash-VERSION-x64.msi with kq-flash.exe,
# kq-flash-cli.exe, the README and the licence text, a Start menu entry for
# the window, an uninstall entry, and the upgrade code by which a newer
# package replaces an older one (packaging/windows/kq-flash.wxs).
# KQ_MSI_VERSION and KQ_MSI_OUT choose another version and file (the
# installer's test builds a newer one that way).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
kq_need windows
build_dir=${WIN_BUILD_DIR:-build-win}
if [ ! -f "$build_dir/bin/kq-flash.exe" ] || [ ! -f "$build_dir/bin/kq-flash-cli.exe" ]; then
  WIN_BUILD_DIR=$build_dir scripts/build-windows.sh >/dev/null
fi
version=${KQ_MSI_VERSION:-$(sed -n 's/^project(kq_flash VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)}
msi=$(realpath -m "${KQ_MSI_OUT:-$build_dir/kq-flash-$version-x64.msi}")
# wixl takes the files from the folder it runs in.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build_dir/bin/kq-flash.exe" "$build_dir/bin/kq-flash-cli.exe" app/resources/icon.ico "$stage/"
# Windows text files: CR LF
sed 's/$/\r/' README.md >"$stage/README.txt"
sed 's/$/\r/' packaging/debian/copyright >"$stage/LICENSE.txt"
wxs=$PWD/packaging/windows/kq-flash.wxs
(cd "$stage" && wixl -a x64 -D Version="$version" -o "$msi" "$wxs" 2>wixl.log) ||
  { cat "$stage/wixl.log" >&2; exit 1; }
echo "build-msi: $msi ($(stat -c %s "$msi") bytes)"
