#!/usr/bin/env bash
# Runs a test program in a private network namespace whose only name server is 127.0.0.1:53,
# where the program itself holds a socket that takes every question and never answers. The
# machine's own resolver files stay as they are: the replacements are bind-mounted over them in
# a private mount namespace, which ends with the program.
#   with_silent_name_server.sh <program> [args...]
set -euo pipefail
program=$(readlink -f "$1"); shift
dir=$(mktemp -d /tmp/quorinth-resolver-XXXXXX)
trap 'rm -rf "$dir"' EXIT
# Alone, the resolver would wait 30 s for an answer; the lookup's own limit is far shorter.
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$dir/resolv.conf"
# Only the name server answers host names: no hosts file, no other lookup service.
printf 'hosts: dns\n' >"$dir/nsswitch.conf"

# Where unshare is not allowed, the test cannot be sealed; refuse rather than ask a real name
# server. Not exec'd, so that the cleanup above runs.
status=0
unshare --net --mount -- bash -c '
  ip link set lo up || exit 1
  mount --bind "$0/resolv.conf" /etc/resolv.conf || exit 1
  mount --bind "$0/nsswitch.conf" /etc/nsswitch.conf || exit 1
  QUORINTH_SILENT_NAME_SERVER=1 exec "$@"
' "$dir" "$program" "$@" || status=$?
exit "$status"
