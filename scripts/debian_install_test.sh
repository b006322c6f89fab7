#!/usr/bin/env bash
# Installs the Debian package on a fresh Debian 12 and starts it there as a player would: a
# Debian root made by debootstrap (minbase, with bookworm-updates and bookworm-security as an
# installed system has them), `apt install ./quorinth_VERSION_amd64.deb` in it, then `quorinth`
# typed in a shell of a new user, on a virtual display, in a network namespace with only
# loopback. It passes when the session menu is spoken through the root's own speech-dispatcher
# and the player's files land in ~/.local/share/quorinth with the shipped sounds.
#
#   scripts/debian_install_test.sh [PACKAGE.deb]
#
# Without an argument it takes the newest build/dist/*/quorinth_*_amd64.deb (scripts/release.sh),
# or makes the package from build/release. The first run downloads the Debian root (a few
# minutes) and keeps it in build/debian-root/base; every run installs into a fresh overlay of it
# that is gone afterwards, so the root stays fresh (only the downloaded packages are kept, in
# build/debian-root/archives). Needs root (debootstrap, chroot, mounts).
# Outside the test command: it downloads.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$PWD
log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
[ "$(id -u)" = 0 ] || { echo "Run as root: debootstrap, chroot and mounts need it." >&2; exit 1; }

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(ls -t build/dist/*/quorinth_*_amd64.deb 2>/dev/null | head -n 1 || true)
fi
if [ -z "$deb" ]; then
  log "No package given: making one from build/release"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${QUORINTH_JOBS:-$(nproc)}" >/dev/null
  rm -rf build/release/dist
  cpack --config build/release/CPackConfig.cmake -G DEB -B build/release/dist >/dev/null
  deb=$(ls build/release/dist/quorinth_*_amd64.deb)
fi
deb=$(readlink -f "$deb")
log "Package: $deb"

for tool in debootstrap Xvfb unshare; do
  command -v "$tool" >/dev/null || bash scripts/install_deps.sh --test
done

cache=$root_dir/build/debian-root
base=$cache/base
mirror=http://deb.debian.org/debian
if [ ! -f "$cache/base.complete" ]; then
  log "Making the Debian 12 root (debootstrap, a few minutes)"
  rm -rf "$base"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/debootstrap.log" >&2; exit 1; }
  cat >"$base/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  touch "$cache/base.complete"
fi

work=$(mktemp -d /tmp/quorinth-debian-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$deb" "$work/"
export QUORINTH_DEB_NAME
QUORINTH_DEB_NAME=$(basename "$deb")

# Everything below runs in a mount namespace of its own: the overlay and the binds vanish with it.
mkdir -p "$cache/archives/partial"
unshare --mount --propagation private -- bash -s "$base" "$work" "$cache/archives" <<'INNER'
set -euo pipefail
base=$1 work=$2 archives=$3
log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
root=$work/root
mkdir -p "$work/upper" "$work/overlay-work" "$root"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/overlay-work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
# The downloaded packages are kept for the next run; what is installed is not.
mount --bind "$archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$work/$QUORINTH_DEB_NAME" "$root/tmp/"

log "apt update and apt install ./$QUORINTH_DEB_NAME in the fresh root"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
if ! in_root sh -c "cd /tmp && apt-get install -y ./$QUORINTH_DEB_NAME" >"$work/apt.log" 2>&1; then
  tail -n 40 "$work/apt.log" >&2
  exit 1
fi
after=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
grep -E "^(The following NEW packages|Setting up quorinth)" "$work/apt.log" || true
log "Installed: quorinth and $((after - before - 1)) packages it brought ($before before, $after after)"
in_root dpkg -s quorinth | grep -E '^(Version|Status):'

# A player of the new machine, with a terminal's environment and nothing prepared but the
# capture module of its speech-dispatcher (so the test hears what is said) and the settings
# that keep the internet probe on loopback.
in_root useradd --create-home --shell /bin/bash player
uid=$(in_root id -u player)
home=$root/home/player
spoken=/home/player/spoken.txt
mkdir -p "$home/.config/speech-dispatcher/modules" "$root/run/user/$uid"
cat >"$home/.config/speech-dispatcher/speechd.conf" <<EOF
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
LanguageDefaultModule "en" "capture"
AudioOutputMethod "libao"
EOF
cat >"$home/.config/speech-dispatcher/modules/capture.conf" <<EOF
GenericExecuteSynth "printf '%s\\\\036\\\\n' \'\$DATA\' >> $spoken"
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "en"
GenericMaxChunkLength 1000000
GenericDelimiters "$(printf '\036')"
EOF
install -d -m 700 "$home/.local/share/quorinth"
echo '{"internet_probe_targets": [["127.0.0.1", 9]]}' >"$home/.local/share/quorinth/settings.json"
: >"$root$spoken"
in_root chown -R player:player /home/player "/run/user/$uid"
chmod 700 "$root/run/user/$uid"

log "Starting quorinth as the player, on a virtual display, with only loopback"
# A process namespace of its own too: whatever the player's session starts (its bus, the speech
# service, the client) ends with it.
unshare --net --pid --fork -- bash -s "$root" "$uid" "$spoken" <<'RUN'
set -euo pipefail
root=$1 uid=$2 spoken=$3
log() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }
ip link set lo up
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
exec 3>"$root/tmp/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$root/tmp/display" ] && break; sleep 0.1; done
display=:$(cat "$root/tmp/display")
# The shell a terminal opens: the session bus when the root has one, then the command.
shell='if command -v dbus-run-session >/dev/null; then exec dbus-run-session -- quorinth; fi
exec quorinth'
chroot --userspec="$uid:$uid" "$root" env -i HOME=/home/player USER=player LOGNAME=player \
  SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY="$display" \
  XDG_RUNTIME_DIR="/run/user/$uid" bash -lc "$shell" >"$root/tmp/client.log" 2>&1 &
client=$!
menu=$'[1]: Add A New Session\x1e\n[2]: Remove A Session\x1e\n[3]: Exit\x1e\nMake a selection:\x1e\n'
heard=""
for _ in $(seq 600); do
  heard=$(cat "$root$spoken")
  [[ $heard == *"Make a selection:"* ]] && break
  kill -0 "$client" 2>/dev/null || break
  sleep 0.1
done
status=0
if [[ $heard$'\n' == *"$menu"* ]]; then
  log "Heard the session menu:"
  tr -d '\036' <"$root$spoken" | sed 's/^/  /'
else
  echo "The session menu was not heard; heard:" >&2
  tr -d '\036' <"$root$spoken" >&2
  echo "The client said:" >&2
  cat "$root/tmp/client.log" >&2
  status=1
fi
data=$root/home/player/.local/share/quorinth
for entry in sessions sounds/Misc/Prompt.ogg settings.json; do
  if [ -e "$data/$entry" ]; then
    echo "  ~/.local/share/quorinth/$entry"
  else
    echo "Missing ~/.local/share/quorinth/$entry" >&2
    status=1
  fi
done
cmp -s "$root/usr/share/quorinth/sounds/Misc/Prompt.ogg" "$data/sounds/Misc/Prompt.ogg" ||
  { echo "The seeded sounds differ from the package's" >&2; status=1; }
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
exit "$status"
RUN
INNER
log "Passed: installed with apt on a fresh Debian 12, started, and the session menu was spoken"
