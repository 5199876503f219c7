#!/usr/bin/env bash
# The Windows installer under Wine: built by scripts/build-msi.sh (an older
# and a newer version), installed with msiexec /qn, the installed programs
# run, the newer package installed over the older one (one product left),
# and removed again: no file, folder, shortcut or uninstall entry left.
#
# usage: msi_e2e.sh WINE SOURCE_DIR WIN_BUILD_DIR WORK_DIR
# WINEPREFIX as Wine takes it.
set -uo pipefail
wine=$1 source=$2 build=$3 work=$4
prefix=${WINEPREFIX:-$HOME/.wine}
export WINEDEBUG=${WINEDEBUG:--all}
# no menu entries of the host's desktop for the shortcut
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
rm -rf "$work" && mkdir -p "$work"
install_dir="$prefix/drive_c/Program Files/Orvel/KQ Flash programmer"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
failed=0

fail() {
  echo "  $1"
  failed=1
}

build_msi() {
  WIN_BUILD_DIR=$build KQ_MSI_VERSION=$1 KQ_MSI_OUT=$work/$2 "$source/scripts/build-msi.sh" >"$work/$2.log" 2>&1 ||
    { cat "$work/$2.log"; exit 1; }
}

# The uninstall entries of the product.
entries() {
  "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' |
    grep -c 'DisplayName *REG_SZ *KQ Flash programmer$' || true
}

# The Start menu entries for the window: Windows puts them into the common
# Start menu, Wine into the user's.
shortcuts() {
  find "$prefix/drive_c" -name 'KQ Flash programmer.lnk' -path '*Start Menu/Programs/KQ Flash programmer/*' |
    wc -l
}

msiexec() {
  "$wine" msiexec "$@" /qn >"$work/msiexec.log" 2>&1
}

build_msi 2.0.0 old.msi
build_msi 2.0.1 new.msi

msiexec /i "$work/old.msi" || fail "msiexec /i old.msi failed ($?)"
for f in kq-flash.exe kq-flash-cli.exe README.txt LICENSE.txt; do
  [ -f "$install_dir/$f" ] || fail "not installed: $f"
done
[ "$(shortcuts)" = 1 ] || fail "Start menu entries for the window: $(shortcuts), wanted 1"
[ "$(entries)" = 1 ] || fail "uninstall entries after the install: $(entries), wanted 1"
version=$("$wine" "C:\\Program Files\\Orvel\\KQ Flash programmer\\kq-flash.exe" --version 2>&1 | tr -d '\r')
[[ $version == "kq-flash Version v"* ]] || fail "the installed kq-flash.exe said: $version"
"$wine" "C:\\Program Files\\Orvel\\KQ Flash programmer\\kq-flash.exe" --simulate >"$work/simulate.out" 2>&1
status=$?
[ "$status" = 64 ] && [ "$(grep -c 'kq-flash: --simulate is not available on Windows' "$work/simulate.out")" = 1 ] ||
  fail "kq-flash.exe --simulate: status $status, said: $(cat "$work/simulate.out")"
version=$("$wine" "C:\\Program Files\\Orvel\\KQ Flash programmer\\kq-flash-cli.exe" --version 2>&1 | tr -d '\r')
[[ $version == *"kq-flash-cli"* ]] || fail "the installed kq-flash-cli.exe said: $version"

msiexec /i "$work/new.msi" || fail "msiexec /i new.msi failed ($?)"
[ -f "$install_dir/kq-flash.exe" ] || fail "the upgrade left no kq-flash.exe"
[ "$(entries)" = 1 ] || fail "uninstall entries after the upgrade: $(entries), wanted 1 (the newer replaces the older)"
"$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | grep -q 'DisplayVersion *REG_SZ *2\.0\.1$' ||
  fail "the entry left is not version 2.0.1"

msiexec /x "$work/new.msi" || fail "msiexec /x failed ($?)"
[ ! -e "$install_dir" ] || fail "left after removal: $(ls -A "$install_dir" | tr '\n' ' ') in $install_dir"
[ ! -e "$prefix/drive_c/Program Files/Orvel" ] || fail "the Orvel folder is left"
[ "$(find "$prefix/drive_c" -path '*Start Menu/Programs/KQ Flash programmer' | wc -l)" = 0 ] ||
  fail "the Start menu folder is left"
"$wine" reg query 'HKLM\Software\Orvel\KQ Flash programmer' >/dev/null 2>&1 && fail "the registry key is left"
[ "$(entries)" = 0 ] || fail "uninstall entries after the removal: $(entries)"

if [ "$failed" = 0 ]; then
  echo "[  PASSED  ] msi install, upgrade, removal ($(stat -c %s "$work/new.msi") bytes)"
  echo "1 passed, 0 failed"
else
  echo "[  FAILED  ] msi install, upgrade, removal"
  echo "0 passed, 1 failed"
fi
[ "$failed" = 0 ]
