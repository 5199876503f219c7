#!/usr/bin/env bash
# Cross-builds the programs for 64-bit Windows with mingw-w64 into
# ${WIN_BUILD_DIR:-build-win}: bin/kq-flash.exe and bin/kq-flash-cli.exe (no
# DLLs needed), the test programs in tests/, and kq-flash-cli-windows-x64.zip
# with both programs and the README (scripts/build-msi.sh: the installer).
# The web library comes from Debian's source package of cpp-httplib, fetched
# once into a cache (kq_httplib_source in scripts/lib.sh).
# scripts/test-windows.sh runs the tests under Wine
# (KQ_LINUX_BIN_DIR names the native build's bin/ for its end-to-end test).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
kq_need windows
build_dir=${WIN_BUILD_DIR:-build-win}
httplib_dir=$(kq_httplib_source)
kq_configure "$build_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKQ_BUILD_WINDOW=ON -DKQ_HTTPLIB_DIR="$httplib_dir" \
  -DCMAKE_BUILD_TYPE=Release -DKQ_LINUX_BIN_DIR="${KQ_LINUX_BIN_DIR:-}"
cmake --build "$build_dir" -j "$(nproc)"

package=$build_dir/package/kq-flash-cli
rm -rf "$build_dir/package" "$build_dir/kq-flash-cli-windows-x64.zip"
mkdir -p "$package"
cp "$build_dir/bin/kq-flash-cli.exe" "$build_dir/bin/kq-flash.exe" README.md "$package/"
(cd "$build_dir/package" && cmake -E tar cf ../kq-flash-cli-windows-x64.zip --format=zip kq-flash-cli)
echo "build-windows: $build_dir/bin/kq-flash.exe, kq-flash-cli.exe and $build_dir/kq-flash-cli-windows-x64.zip"
