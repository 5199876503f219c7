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
# brings the run and window sets with it. An unknown set: a line on
# standard error, 1.
kq_set_packages() {
  local set=$1 file=scripts/deps/$1.txt
  if [ ! -f "$file" ]; then
    echo "unknown package set '$set' (one of: $(kq_all_sets | paste -sd ' '))" >&2
    return 1
  fi
  if [ "$set" = test ]; then
    kq_set_packages run
    kq_set_packages window
  fi
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$file"
}

# Every set's name.
kq_all_sets() {
  local file
  for file in scripts/deps/*.txt; do basename "$file" .txt; done
}

# Whether a window can be shown here (the main job is the window then).
kq_has_display() {
  [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]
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

# kq_httplib_source: prints the folder holding httplib.h from Debian's source
# package of cpp-httplib, which the Windows build compiles header-only (Debian
# ships no mingw build of it). Fetched once with apt-get source (Debian's
# patches applied) into ${KQ_CACHE_DIR:-~/.cache/kq-flash}/cpp-httplib; the
# version of the installed libcpp-httplib-dev where there is one, so that both
# builds serve with the same library. Says what is missing when it cannot.
kq_httplib_source() {
  local cache=${KQ_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kq-flash}/cpp-httplib
  local header version
  header=$(ls "$cache"/*/httplib.h 2>/dev/null | head -n 1)
  if [ -z "$header" ]; then
    mkdir -p "$cache"
    version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)
    if ! (cd "$cache" && apt-get source -qq "cpp-httplib${version:+=$version}") >"$cache/fetch.log" 2>&1; then
      echo "$(basename "$0"): cannot fetch Debian's source of cpp-httplib${version:+ $version} (apt-get source" \
           "needs a deb-src entry for bookworm: sudo scripts/install-deps.sh windows adds one); see $cache/fetch.log" >&2
      return 1
    fi
    header=$(ls "$cache"/*/httplib.h 2>/dev/null | head -n 1)
  fi
  if [ -z "$header" ]; then
    echo "$(basename "$0"): no httplib.h in Debian's source of cpp-httplib under $cache" >&2
    return 1
  fi
  dirname "$header"
}

# kq_deb_src: makes sure apt knows where Debian's source packages are (the
# Windows build fetches cpp-httplib's); adds bookworm's where no deb-src
# entry is. Root only.
kq_deb_src() {
  if grep -rqsE '^(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  cat >/etc/apt/sources.list.d/kq-flash-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
}
