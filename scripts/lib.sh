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

# The packages of a set (scripts/deps/SET.txt), one a line; the test set
# brings the run set with it. An unknown set: a line on standard error, 1.
kq_set_packages() {
  local set=$1 file=scripts/deps/$1.txt
  if [ ! -f "$file" ]; then
    echo "unknown package set '$set' (one of: $(kq_all_sets | paste -sd ' '))" >&2
    return 1
  fi
  [ "$set" = test ] && kq_set_packages run
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$file"
}

# Every set's name.
kq_all_sets() {
  local file
  for file in scripts/deps/*.txt; do basename "$file" .txt; done
}

# Those of the given packages that are not installed, one a line.
kq_missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
  done | sort -u
}

# kq_need SET...: stops the calling script with one line naming the command
# that installs what the sets lack.
kq_need() {
  local packages=() set
  for set in "$@"; do
    packages+=($(kq_set_packages "$set")) || exit 64
  done
  local missing
  missing=$(kq_missing_packages "${packages[@]}" | tr '\n' ' ')
  [ -z "$missing" ] && return 0
  echo "$(basename "$0"): missing ${missing% }: run sudo scripts/install-deps.sh $*" >&2
  exit 1
}
