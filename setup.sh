#!/usr/bin/env bash
# All set-up on a new Debian 12 machine (run as root), then the main build.
# Idempotent and quiet unless something fails.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() { echo "setup: $1" >&2; cat "$log" >&2; exit 1; }

packages=(
  cmake ninja-build pkg-config zlib1g-dev libfreetype-dev
  libx11-dev libxext-dev libxcursor-dev libxi-dev libxrandr-dev libxss-dev libxfixes-dev libxtst-dev libxkbcommon-dev
  libwayland-dev wayland-protocols libdecor-0-dev libasound2-dev libpulse-dev libvulkan-dev
  libgl-dev libegl-dev libgles-dev libdrm-dev libgbm-dev libudev-dev libdbus-1-dev
  mesa-vulkan-drivers libgl1-mesa-dri xvfb xauth glslang-tools spirv-cross
  binutils-sh-elf binutils-m68k-linux-gnu xorriso fonts-inter
  libgtest-dev libbenchmark-dev nlohmann-json3-dev clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >"$log" 2>&1 || fail "apt-get update failed"
  apt-get install -y -qq "${missing[@]}" >"$log" 2>&1 || fail "apt-get install failed"
fi

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 || fail "configure failed"
cmake --build "$top/build" >"$log" 2>&1 || fail "build failed"

# The most useful run that exists so far.
"$top/build/port/corvessa1" --frames 60 >"$log" 2>&1 || fail "corvessa1 failed"
