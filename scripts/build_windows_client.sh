#!/usr/bin/env bash
# Builds the whole client for 64-bit Windows on Debian and packs it into a zip.
#
# Debian ships no mingw builds of wxWidgets, SDL2, OpenSSL, libcurl or libzip, so they are built
# here, statically, from Debian's own source packages (libjpeg-turbo too, for the banner). The
# sources come through a private APT configuration with deb-src lines copied from this
# machine's Debian entries; /etc/apt is never written. The built libraries stay under
# build/windows-deps (override with QUORINTH_WINDOWS_DEPS), so a second run rebuilds only the
# client. The first run needs about half an hour of two cores, most of it wxMSW.
#
#   scripts/build_windows_client.sh              dependencies (once), the client, the zip
#   scripts/build_windows_client.sh --deps-only  only the dependencies
#   QUORINTH_WINDOWS_DEPS=DIR scripts/build_windows_client.sh --scripting-deps
#                                                only Lua and PCRE2 (the player's scripts), as
#                                                the Windows test build uses them
#
# QUORINTH_CLIENT_CMAKE_ARGS adds cache settings to the client's configuration (scripts/release.sh
# passes the key updates are signed with).
#
# Result: build/windows-client/Quorinth-windows-x64.zip holding Quorinth/Quorinth.exe and the
# folders the Linux install lays out beside it (Docs, sounds, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
host=x86_64-w64-mingw32
deps=${QUORINTH_WINDOWS_DEPS:-$root/build/windows-deps}
jobs=${QUORINTH_JOBS:-$(nproc 2>/dev/null || echo 2)}
prefix=$deps/prefix
src=$deps/src
stamps=$deps/stamps
logs=$deps/logs
mkdir -p "$prefix" "$src" "$stamps" "$logs"

cc="$host-gcc-posix"
cxx="$host-g++-posix"
launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi

log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }

# --- sources --------------------------------------------------------------------------------

# The Debian entries of /etc/apt, turned into deb-src entries in a private folder. Only
# Debian's own archives: third-party repositories rarely publish sources.
apt_dir=$deps/apt
setup_apt() {
  [ -f "$apt_dir/apt.conf" ] && return 0
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" \
           "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | grep -i debian |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >>"$apt_dir/sources.list" || true
  fi
  local file
  for file in /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]]' "$file" | grep -i 'debian\.org' |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >>"$apt_dir/sources.list" || true
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    grep -qiE '^URIs:.*debian\.org' "$file" || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
  done
  cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt_dir/sources.list";
Dir::Etc::sourceparts "$apt_dir/sources.list.d";
Dir::State "$apt_dir/state";
Dir::State::status "/var/lib/dpkg/status";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
  APT_CONFIG=$apt_dir/apt.conf apt-get update -qq
}

# Unpacks Debian's source package $1 under $src/$1 and prints the unpacked folder.
fetch() {
  local package=$1 dir
  dir=$(find "$src/$package" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -n 1)
  if [ -z "$dir" ]; then
    setup_apt
    # A mirror's index can name a version its pool no longer holds: then the next one, newest
    # first.
    local version
    for version in "" $(APT_CONFIG=$apt_dir/apt.conf apt-cache showsrc "$package" |
                          sed -n 's/^Version: //p' | sort -u | sort -r -V); do
      rm -rf "${src:?}/$package"
      mkdir -p "$src/$package"
      if (cd "$src/$package" &&
          APT_CONFIG=$apt_dir/apt.conf apt-get source -qq "$package${version:+=$version}" \
            >>"$logs/fetch-$package.log" 2>&1); then
        break
      fi
    done
    dir=$(find "$src/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$dir" ] || { echo "Could not fetch the source of $package" >&2; return 1; }
  fi
  printf '%s\n' "$dir"
}

done_already() { [ -f "$stamps/$1" ]; }
mark_done() { touch "$stamps/$1"; }

# Runs a build step with its output in a log, showing the log's end when it fails.
step() {
  local name=$1; shift
  local started=$SECONDS
  log "$name: building (log: $logs/$name.log)"
  if ! "$@" >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log" >&2
    log "$name: FAILED"
    exit 1
  fi
  log "$name: done in $((SECONDS - started)) s"
  mark_done "$name"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQUORINTH_WINDOWS_DEPS_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@"
}

# --- dependencies ---------------------------------------------------------------------------

build_jpeg() {
  local dir; dir=$(fetch libjpeg-turbo)
  rm -rf "$deps/build/jpeg"
  cmake_cross -S "$dir" -B "$deps/build/jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=ON
  cmake --build "$deps/build/jpeg" -j "$jobs"
  cmake --install "$deps/build/jpeg"
}

build_wx() {
  local dir; dir=$(fetch wxwidgets3.2)
  local build=$deps/build/wx
  # Configured once: an interrupted build carries on where it stopped. Only the base and core
  # libraries are used; the rest of wx would double the build time.
  if [ ! -f "$build/Makefile" ]; then
    rm -rf "$build"
    mkdir -p "$build"
    (cd "$build" &&
     "$dir/configure" --host=$host --build="$(gcc -dumpmachine)" --prefix="$prefix" \
       --with-msw --disable-shared --enable-unicode --enable-accessibility \
       --with-zlib=sys --with-libjpeg=sys --without-libpng --without-libtiff --without-expat \
       --without-opengl --without-libcurl --disable-xrc --disable-richtext --disable-svg \
       --disable-html --disable-htmlhelp --disable-aui --disable-propgrid --disable-ribbon \
       --disable-stc --disable-webview --disable-mediactrl --disable-debugreport \
       --disable-sound --disable-tests \
       CC="$cc" CXX="$cxx" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib")
  fi
  make -C "$build" -j "$jobs" CC="$cc" CXX="$cxx"
  make -C "$build" install CC="$cc" CXX="$cxx"
}

build_sdl2() {
  local dir; dir=$(fetch libsdl2)
  rm -rf "$deps/build/sdl2"
  cmake_cross -S "$dir" -B "$deps/build/sdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
    -DSDL_TEST=OFF -DSDL_STATIC_PIC=ON
  cmake --build "$deps/build/sdl2" -j "$jobs"
  cmake --install "$deps/build/sdl2"
}

build_sdl2_mixer() {
  local dir; dir=$(fetch libsdl2-mixer)
  rm -rf "$deps/build/sdl2_mixer"
  # The bundled stb_vorbis and dr_wav decoders cover the client's Ogg and WAV sounds.
  cmake_cross -S "$dir" -B "$deps/build/sdl2_mixer" -DSDL2MIXER_SAMPLES=OFF \
    -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
    -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF \
    -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_MP3=ON -DSDL2MIXER_MP3_DRMP3=ON \
    -DSDL2MIXER_MP3_MPG123=OFF -DSDL2MIXER_WAVPACK=OFF -DSDL2MIXER_CMD=OFF
  cmake --build "$deps/build/sdl2_mixer" -j "$jobs"
  cmake --install "$deps/build/sdl2_mixer"
}

build_openssl() {
  local dir; dir=$(fetch openssl)
  rm -rf "$deps/build/openssl"
  cp -a "$dir" "$deps/build/openssl"
  (cd "$deps/build/openssl" &&
   ./Configure mingw64 no-shared no-tests --cross-compile-prefix=$host- \
     --prefix="$prefix" --libdir=lib &&
   make -j "$jobs" build_libs && make install_dev)
}

build_curl() {
  local dir; dir=$(fetch curl)
  rm -rf "$deps/build/curl"
  mkdir -p "$deps/build/curl"
  # Schannel takes the Windows certificate store and TLS stack, so curl needs no OpenSSL.
  (cd "$deps/build/curl" &&
   "$dir/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static \
     --with-schannel --without-libpsl --without-brotli --without-zstd \
     --without-libidn2 --without-nghttp2 --without-librtmp --without-libssh2 \
     --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
     --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher \
     --disable-mqtt --disable-manual --disable-docs --with-zlib=/usr/$host \
     CC="${launcher[*]} $cc" &&
   make -j "$jobs" -C lib && make -C lib install && make -C include install &&
   make install-pkgconfigDATA)
}

build_libzip() {
  local dir; dir=$(fetch libzip)
  rm -rf "$deps/build/libzip"
  cmake_cross -S "$dir" -B "$deps/build/libzip" -DENABLE_COMMONCRYPTO=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build "$deps/build/libzip" -j "$jobs"
  cmake --install "$deps/build/libzip"
}

# Lua 5.4 for the player's scripts: its core and standard libraries as one static library (the
# interpreter and compiler programs are not needed), with a pkg-config file as Debian's has.
build_lua() {
  local dir; dir=$(fetch lua5.4)
  local build=$deps/build/lua
  rm -rf "$build"
  mkdir -p "$build" "$prefix/include/lua5.4" "$prefix/lib/pkgconfig"
  local file objects=()
  for file in "$dir"/src/*.c; do
    case "$(basename "$file")" in lua.c|luac.c) continue ;; esac
    "$cc" -O2 -std=gnu99 -Wall -c "$file" -o "$build/$(basename "${file%.c}").o"
    objects+=("$build/$(basename "${file%.c}").o")
  done
  rm -f "$prefix/lib/liblua5.4.a"
  "$host-ar" rcs "$prefix/lib/liblua5.4.a" "${objects[@]}"
  cp "$dir"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h,lua.hpp} "$prefix/include/lua5.4/"
  local release
  release=$(sed -n 's/^#define LUA_VERSION_RELEASE[^_]*"\([0-9]*\)".*/\1/p' "$dir/src/lua.h")
  cat >"$prefix/lib/pkgconfig/lua5.4.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include/lua5.4
libdir=\${prefix}/lib

Name: Lua
Description: Lua 5.4, built static for mingw
Version: 5.4.${release:-0}
Cflags: -I\${includedir}
Libs: -L\${libdir} -llua5.4
PC
}

# PCRE2, 8-bit only, with its JIT, for the scripts' regular expressions.
build_pcre2() {
  local dir; dir=$(fetch pcre2)
  rm -rf "$deps/build/pcre2"
  cmake_cross -S "$dir" -B "$deps/build/pcre2" -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
    -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF
  cmake --build "$deps/build/pcre2" -j "$jobs"
  cmake --install "$deps/build/pcre2"
}

build_scripting_deps() {
  done_already lua || step lua build_lua
  done_already pcre2 || step pcre2 build_pcre2
}

build_deps() {
  build_scripting_deps
  done_already jpeg || step jpeg build_jpeg
  done_already wx || step wx build_wx
  done_already sdl2 || step sdl2 build_sdl2
  done_already sdl2_mixer || step sdl2_mixer build_sdl2_mixer
  done_already openssl || step openssl build_openssl
  done_already curl || step curl build_curl
  done_already libzip || step libzip build_libzip
}

export PATH="$prefix/bin:$PATH"
# Nothing from the host may leak into the cross builds.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig"
export PKG_CONFIG_PATH=""
if [ "${1:-}" = "--scripting-deps" ]; then
  build_scripting_deps
  exit 0
fi
build_deps
[ "${1:-}" = "--deps-only" ] && exit 0

# --- the client -----------------------------------------------------------------------------

out=$root/build/windows-client
started=$SECONDS
log "client: configuring and building in $out"
# --static: the libraries' own dependencies (Winsock, Schannel, zlib, ...) come along.
# Warnings stay warnings here: at -O3 g++ 12 reports overlapping copies inside libstdc++'s own
# string code that cannot happen (-Wrestrict); the Windows test build keeps them errors.
cmake_cross -S "$root" -B "$out" -DCMAKE_INSTALL_PREFIX="$out/install" \
  -DQUORINTH_BUILD_UI=ON -DQUORINTH_BUILD_TESTS=OFF -DQUORINTH_WERROR=OFF \
  -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" \
  -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
  -DPKG_CONFIG_ARGN=--static -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher[*]}" \
  ${QUORINTH_CLIENT_CMAKE_ARGS:-} \
  >"$logs/client-configure.log" 2>&1 || { tail -n 40 "$logs/client-configure.log" >&2; exit 1; }
cmake --build "$out" -j "$jobs" --target quorinth pane_names_check
log "client: built in $((SECONDS - started)) s"

# The package: the program with the folders the Linux application directory has beside it.
stage=$out/package/Quorinth
rm -rf "$out/package"
mkdir -p "$stage/sessions"
cp "$out/apps/client/Quorinth.exe" "$stage/Quorinth.exe"
# The read-me, command list and change log the build made beside the program (CRLF lines).
cp -R "$out/apps/client/Docs" "$stage/Docs"
"$host-strip" "$stage/Quorinth.exe"
python3 "$root/tools/test_server/make_demo_sounds.py" "$stage" >/dev/null
zip_file=$out/Quorinth-windows-x64.zip
rm -f "$zip_file"
(cd "$out/package" && python3 -m zipfile -c "$zip_file" Quorinth)
log "client: $zip_file ($(du -k "$zip_file" | cut -f1) KiB; Quorinth.exe $(du -k "$stage/Quorinth.exe" | cut -f1) KiB)"
