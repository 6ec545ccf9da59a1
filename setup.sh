#!/usr/bin/env bash
# All set-up on a new Debian 12 machine (run as root), then the main build.
# Idempotent and quiet unless something fails.
#
# SDL3 and Dear ImGui are not packaged for Debian 12: their Debian source
# packages are taken from newer suites through a private apt configuration
# (the machine's own apt sources and lists stay untouched). SDL3 is built once
# per version into a prefix in the user's cache folder; Dear ImGui is compiled
# by the project's own build from its unpacked source.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
  echo "setup: $1" >&2
  cat "$log" >&2
  exit 1
}
run() { "$@" >"$log" 2>&1; }

[ "$(id -u)" = 0 ] || { echo "setup: run as root" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive

# --- Debian packages -------------------------------------------------------
packages=(
  g++ cmake ninja-build pkg-config xz-utils zlib1g-dev libfreetype-dev
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxrandr-dev libxss-dev libxfixes-dev libxtst-dev libxkbcommon-dev
  libwayland-dev wayland-protocols libdecor-0-dev libasound2-dev libpulse-dev libvulkan-dev
  libgl-dev libegl-dev libgles-dev libdrm-dev libgbm-dev libudev-dev libdbus-1-dev
  mesa-vulkan-drivers libgl1-mesa-dri xvfb xauth glslang-tools spirv-tools spirv-cross vulkan-validationlayers
  binutils-sh-elf binutils-m68k-linux-gnu xorriso fonts-inter
  libgtest-dev libbenchmark-dev nlohmann-json3-dev clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  run apt-get update -q || fail "apt-get update failed"
  run apt-get install -y -q --no-install-recommends "${missing[@]}" || fail "apt-get install failed"
fi

# --- SDL3 and Dear ImGui from Debian source packages -----------------------
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
cache="${XDG_CACHE_HOME:-$home/.cache}/corvessa1"
mkdir -p "$cache/apt/lists/partial" "$cache/apt/cache" "$cache/src"
# One set-up at a time per cache folder (several checkouts may share it).
exec 9>"$cache/lock"
flock 9

# A deb-src list of the newer suites on the machine's own Debian mirror: the
# URIs and Signed-By fields (continuation lines included) are copied from the
# stanza of the machine's main suite.
# deb822 format: apt tells it by the file name.
sources="$cache/apt/corvessa1.sources"
system_sources=/etc/apt/sources.list.d/debian.sources
{
  echo "Types: deb-src"
  if [ -f "$system_sources" ]; then
    awk '
      function flush() {
        if (!done && main && enabled && uris != "") { printf "%s%s", uris, signed; done = 1 }
        uris = ""; signed = ""; main = 0; enabled = 1; field = ""
      }
      BEGIN { enabled = 1 }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^[ \t]/ { if (field == "uris") uris = uris $0 "\n"; else if (field == "signed-by") signed = signed $0 "\n"; next }
      {
        field = tolower($1); sub(/:$/, "", field)
        if (field == "uris") uris = "URIs:" substr($0, length($1) + 1) "\n"
        else if (field == "signed-by") signed = "Signed-By:" substr($0, length($1) + 1) "\n"
        else if (field == "enabled") enabled = tolower($2) != "no"
        else if (field == "suites") { for (i = 2; i <= NF; i++) if ($i !~ /[-\/]/) main = 1 }
      }
      END { flush() }' "$system_sources"
  elif [ -f /etc/apt/sources.list ]; then
    # One-line format: the first plain "deb" line names the mirror.
    awk '$1 == "deb" && $0 !~ /security/ {
           uri = ""; for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { uri = $i; break }
           if (uri != "") { print "URIs: " uri; exit }
         }' /etc/apt/sources.list
    echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
  fi
  echo "Suites: trixie forky sid"
  echo "Components: main"
} >"$sources.new"
grep -q '^URIs:' "$sources.new" || { rm -f "$sources.new"; fail "no Debian mirror found in the apt sources"; }
grep -q '^Signed-By:' "$sources.new" || echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" >>"$sources.new"
mv "$sources.new" "$sources"

private=(-o "Dir::Etc::sourcelist=$sources" -o Dir::Etc::sourceparts=/dev/null
  -o "Dir::State::Lists=$cache/apt/lists" -o "Dir::Cache=$cache/apt/cache"
  -o "Dir::Cache::archives=$cache/apt/cache/archives" -o Acquire::Languages=none)

# The versions chosen last time are kept, so that a run without the network
# still finds its prepared sources.
chosen="$cache/chosen"
if run apt-get -q "${private[@]}" update; then
  run apt-cache "${private[@]}" madison libsdl3 imgui || fail "apt-cache madison failed"
  version_in() { awk -F'|' -v p="$1" -v s="$2" '
      { gsub(/ /, "", $1); gsub(/ /, "", $2) }
      $1 == p && $3 ~ (" " s "/") { print $2; exit }' "$log"; }
  sdl_version=$(version_in libsdl3 trixie)
  imgui_suite=forky
  imgui_version=$(version_in imgui forky)
  if [[ "$imgui_version" != 1.92.* ]]; then
    imgui_suite=sid
    imgui_version=$(version_in imgui sid)
  fi
  [[ "$sdl_version" == 3.2.* ]] || fail "trixie has no SDL3 3.2 source package (found '${sdl_version}')"
  [[ "$imgui_version" == 1.92.* ]] || fail "neither forky nor sid has a Dear ImGui 1.92 source package (found '${imgui_version}')"
  printf '%s %s %s\n' "$sdl_version" "$imgui_suite" "$imgui_version" >"$chosen"
elif [ -f "$chosen" ]; then
  echo "setup: cannot update the Debian source lists; using the sources prepared before" >&2
  read -r sdl_version imgui_suite imgui_version <"$chosen"
else
  fail "cannot update the Debian source lists"
fi

# Upstream version: no epoch, no Debian revision.
upstream() {
  local v=${1#*:}
  echo "${v%-*}"
}
sdl_upstream=$(upstream "$sdl_version")
imgui_upstream=$(upstream "$imgui_version")
sdl_src="$cache/src/libsdl3-$sdl_upstream"
imgui_src="$cache/src/imgui-$imgui_upstream"

if [ ! -d "$sdl_src" ] || [ ! -d "$imgui_src" ]; then
  (cd "$cache/src" && run apt-get -q "${private[@]}" source --download-only libsdl3/trixie "imgui/$imgui_suite") ||
    fail "apt-get source failed"
fi
unpack() { # package upstream-version destination
  [ -d "$3" ] && return 0
  local tarball
  tarball=$(ls "$cache/src/$1_$2.orig.tar."* 2>/dev/null | head -n1)
  [ -n "$tarball" ] || fail "no orig tarball for $1 $2"
  rm -rf "$3.tmp" && mkdir -p "$3.tmp"
  run tar -xf "$tarball" -C "$3.tmp" --strip-components=1 || fail "cannot unpack $tarball"
  mv "$3.tmp" "$3"
}
unpack libsdl3 "$sdl_upstream" "$sdl_src"
unpack imgui "$imgui_upstream" "$imgui_src"

# SDL3, built once per version. The stamp is written last: a prefix without
# it is the remains of an interrupted build.
sdl_prefix="$cache/sdl3-$sdl_upstream"
if [ ! -f "$sdl_prefix/.complete" ]; then
  sdl_build="$cache/build/sdl3-$sdl_upstream"
  rm -rf "$sdl_prefix" "$sdl_build"
  run cmake -S "$sdl_src" -B "$sdl_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_INSTALL_PREFIX=$sdl_prefix" -DCMAKE_INSTALL_LIBDIR=lib -DSDL_SHARED=ON -DSDL_STATIC=OFF \
    -DSDL_TEST_LIBRARY=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF ||
    fail "SDL3 configure failed"
  run cmake --build "$sdl_build" || fail "SDL3 build failed"
  run cmake --install "$sdl_build" || fail "SDL3 install failed"
  touch "$sdl_prefix/.complete"
  rm -rf "$sdl_build"
fi
flock -u 9

# --- The project -----------------------------------------------------------
run cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DSDL3_DIR=$sdl_prefix/lib/cmake/SDL3" "-DIMGUI_SOURCE_DIR=$imgui_src" || fail "configure failed"
grep -q '^MORVANE_FULL_BUILD:INTERNAL=ON' "$top/build/CMakeCache.txt" || fail "configure left out SDL3 or Dear ImGui"
run cmake --build "$top/build" || fail "build failed"

# The demo disc, headless in software: five seconds of it, a screenshot at
# the end and a state hash per frame.
rm -f "$top/build/demo/shot_000300.png"
run "$top/build/port/corvessa1" --disc "$top/build/demo/demo.cue" --headless --frames 300 \
  --shot-every 300:"$top/build/demo/shot_" --hash-log "$top/build/demo/hash.log" || fail "the demo run failed"
[ -f "$top/build/demo/shot_000300.png" ] || fail "the demo run wrote no screenshot"
echo "setup: the demo's screenshot is $top/build/demo/shot_000300.png"
