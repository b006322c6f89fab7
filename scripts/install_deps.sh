#!/usr/bin/env bash
# Installs every Debian package the client needs to build and run; with --test also what the
# tests need (Xvfb, the accessibility bus, speech-dispatcher, a window manager, a keyring, and
# GNU's Objective-C++ with GNUstep's Foundation, which run the macOS speech port here).
# Idempotent: packages already present are not fetched again.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libgtk-3-dev
  libsdl2-dev libsdl2-mixer-dev
  libssl-dev libasio-dev libcurl4-openssl-dev libzip-dev
  nlohmann-json3-dev libsecret-1-dev libspeechd-dev liblua5.4-dev libpcre2-dev
  xdg-utils vorbis-tools python3
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
  xvfb x11-utils xdotool openbox dbus dbus-x11 at-spi2-core
  python3 python3-pyatspi python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0 wmctrl
  dpkg-dev desktop-file-utils debootstrap
  iproute2 util-linux openssl speech-dispatcher gnome-keyring libsecret-tools
  imagemagick orca python3-speechd minisign pulseaudio pulseaudio-utils
  g++-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64
  gobjc++ libgnustep-base-dev
)
# scripts/release.sh: the Debian package's tools, the signer, and the Windows cross compiler.
release_packages=(
  dpkg-dev desktop-file-utils minisign xz-utils
  g++-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev
)

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--test" ]; then
  wanted+=("${test_packages[@]}")
elif [ "${1:-}" = "--release" ]; then
  wanted+=("${release_packages[@]}")
fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing: ${missing[*]}"
  # Another installer may hold the package lock for a while; wait for it rather than fail.
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends \
    "${missing[@]}"
fi
