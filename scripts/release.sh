#!/usr/bin/env bash
# Makes the files of a release in build/dist/VERSION:
#
#   quorinth_VERSION_amd64.deb            the Debian package: apt install ./quorinth_VERSION_amd64.deb
#   quorinth-VERSION-linux-x86_64.tar.gz  the portable Linux folder: unpack anywhere you may write,
#                                         run ./quorinth inside it; its files stay in that folder
#   Quorinth-VERSION-windows-x64.zip      the Windows client (also what a Windows update downloads)
#   SHA256SUMS                            sha256sum -c SHA256SUMS
#   *.minisig                             with --sign: a minisign signature beside each of them
#
#   scripts/release.sh VERSION [--sign SECRET_KEY] [--public-key PUBLIC_KEY] [--no-windows]
#                              [--allow-dirty]
#
# VERSION must be the project's version (project() in CMakeLists.txt, the one place it is set);
# the script only checks it. --sign signs with a minisign secret key (asked for its password
# once); the public key is PUBLIC_KEY, or the key file's name with .pub for .key, or made from
# the secret key. Its key goes into both builds as the key updates must be signed with. The
# Windows zip comes from scripts/build_windows_client.sh, which reuses the libraries built in
# QUORINTH_WINDOWS_DEPS (default build/windows-deps). QUORINTH_JOBS bounds the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2; exit 2; }
version=""
secret_key=""
public_key=""
windows=1
allow_dirty=0
while [ $# -gt 0 ]; do
  case $1 in
    --sign) secret_key=${2:?--sign needs a key file}; shift 2 ;;
    --public-key) public_key=${2:?--public-key needs a key file}; shift 2 ;;
    --no-windows) windows=0; shift ;;
    --allow-dirty) allow_dirty=1; shift ;;
    -h|--help) usage ;;
    -*) echo "Unknown option $1" >&2; usage ;;
    *) [ -z "$version" ] || usage; version=$1; shift ;;
  esac
done
[ -n "$version" ] || usage
jobs=${QUORINTH_JOBS:-$(nproc 2>/dev/null || echo 2)}
log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }

project_version=$(sed -nE 's/^project\(quorinth VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
if [ "$version" != "$project_version" ]; then
  echo "The project's version is $project_version, not $version: set it in project() of" \
       "CMakeLists.txt, commit, and run this again." >&2
  exit 1
fi
if [ "$allow_dirty" = 0 ] && [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "The work tree has uncommitted changes; a release is made from a commit" \
       "(--allow-dirty to try one out anyway)." >&2
  exit 1
fi
commit=$(git rev-parse HEAD)

bash scripts/install_deps.sh --release

public_key_line=""
if [ -n "$secret_key" ]; then
  [ -r "$secret_key" ] || { echo "Cannot read the secret key $secret_key" >&2; exit 1; }
  if [ -z "$public_key" ] && [ "${secret_key%.key}" != "$secret_key" ] &&
     [ -r "${secret_key%.key}.pub" ]; then
    public_key=${secret_key%.key}.pub
  fi
  if [ -z "$public_key" ]; then
    public_key=$(mktemp)
    trap 'rm -f "$public_key"' EXIT
    rm -f "$public_key"
    minisign -R -s "$secret_key" -p "$public_key" >/dev/null
  fi
  # The key itself is the last line of a minisign public key file.
  public_key_line=$(tail -n 1 "$public_key")
fi

out=$root/build/dist/$version
rm -rf "$out"
mkdir -p "$out"
# Files and archives carry the time of the commit, so two runs of one commit give the same tarball.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)

# --- Linux: the release build, its Debian package and the portable tarball -------------------
log "Linux: building the release ($commit)"
cmake --preset release --no-warn-unused-cli \
  -DQUORINTH_UPDATE_PUBLIC_KEYS="$public_key_line" >"$out/configure.log"
cmake --build --preset release -j "$jobs" >"$out/build.log" ||
  { tail -n 40 "$out/build.log" >&2; exit 1; }
build=$root/build/release

log "Linux: the Debian package"
deb=quorinth_${version}_amd64.deb
rm -rf "$build/dist"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/dist" >"$out/cpack.log" ||
  { cat "$out/cpack.log" >&2; exit 1; }
mv "$build/dist/$deb" "$out/$deb"
python3 tests/package/check_deb.py --deb "$out/$deb" --out "$build/dist/check" --version "$version"

log "Linux: the portable tarball"
# The portable layout is the system install's files beside the program, with a sessions folder.
installed=$build/dist/installed
cmake --install "$build" --prefix "$installed" --strip >/dev/null
portable_name=quorinth-$version
portable=$build/dist/portable/$portable_name
mkdir -p "$portable/sessions"
cp "$installed/bin/quorinth" "$portable/quorinth"
cp -R "$installed/share/quorinth/." "$portable/"
for required in quorinth sounds/Misc/Prompt.ogg Docs/ReadMe.txt Docs/Commands.txt \
                Docs/Changelog.txt; do
  [ -e "$portable/$required" ] || { echo "The portable folder lacks $required" >&2; exit 1; }
done
tarball=quorinth-$version-linux-x86_64.tar.gz
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  -C "$build/dist/portable" -cf - "$portable_name" | gzip -9n >"$out/$tarball"

# --- Windows -------------------------------------------------------------------------------
files=("$deb" "$tarball")
if [ "$windows" = 1 ]; then
  log "Windows: the client zip"
  zip=Quorinth-$version-windows-x64.zip
  QUORINTH_JOBS=$jobs QUORINTH_CLIENT_CMAKE_ARGS="-DQUORINTH_UPDATE_PUBLIC_KEYS=$public_key_line" \
    bash scripts/build_windows_client.sh >"$out/windows.log" 2>&1 ||
    { tail -n 40 "$out/windows.log" >&2; exit 1; }
  cp build/windows-client/Quorinth-windows-x64.zip "$out/$zip"
  for required in Quorinth/Quorinth.exe Quorinth/sounds/Misc/Prompt.ogg Quorinth/Docs/ReadMe.txt \
                  Quorinth/Docs/Commands.txt Quorinth/Docs/Changelog.txt; do
    python3 -c 'import sys, zipfile; sys.exit(sys.argv[2] not in zipfile.ZipFile(sys.argv[1]).namelist())' \
      "$out/$zip" "$required" || { echo "The Windows zip lacks $required" >&2; exit 1; }
  done
  files+=("$zip")
else
  log "Windows: left out (--no-windows)"
fi

# --- checksums and signatures --------------------------------------------------------------
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
files+=(SHA256SUMS)
if [ -n "$secret_key" ]; then
  log "Signing with $secret_key"
  # One call for every file: a password-protected key asks once.
  (cd "$out" && minisign -S -s "$secret_key" -m "${files[@]}")
  for file in "${files[@]}"; do
    minisign -V -q -p "$public_key" -m "$out/$file" ||
      { echo "The signature of $file does not verify" >&2; exit 1; }
  done
fi

rm -f "$out/configure.log" "$out/build.log" "$out/cpack.log" "$out/windows.log"
log "Release $version ($commit) in $out:"
(cd "$out" && ls -l)
