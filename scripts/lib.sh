# What the scripts share; sourced from the top of the checkout:
#   source scripts/lib.sh

# kq_configure BUILD_DIR [CMAKE OPTIONS...]: configures a Ninja build with
# warnings as errors, through ccache where it is installed (several checkouts
# of the tree on one machine then share compiled objects).
kq_configure() {
  local build_dir=$1
  shift
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build_dir" -G Ninja -DKQ_WERROR=ON "${launcher[@]}" "$@" >/dev/null
}

# kq_as_root COMMAND [ARGS...]: runs the command as root, through sudo unless
# this already is root.
kq_as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}
