#!/usr/bin/env bash
# The core library is the same code on every system: no conditions on the system and no
# system-only headers. What differs goes to libs/platform, one file per system, behind a
# small core interface.
set -u
dir=${1:?core folder}

system_macros='_WIN32|_WIN64|WIN32|__linux__|__linux|__APPLE__|__MACH__|__unix__|__unix|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__FreeBSD__|__OpenBSD__|__NetBSD__|_POSIX_VERSION'
system_headers='windows\.h|winsock2?\.h|ws2tcpip\.h|shlobj\.h|objbase\.h|process\.h|io\.h|unistd\.h|pthread\.h|fcntl\.h|poll\.h|spawn\.h|pwd\.h|dlfcn\.h|signal\.h|sys/[a-z_]+\.h|mach/[a-z_]+\.h|CoreFoundation/'
pattern="^[[:space:]]*#[[:space:]]*((if|elif|ifdef|ifndef)[[:space:](!].*\\b($system_macros)\\b|include[[:space:]]*<($system_headers))"

hits=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$dir" || true)
hits=$(printf '%s\n' "$hits" | sed '/^$/d')
if [ -n "$hits" ]; then
  echo "system conditions or system headers under $dir (move them to libs/platform):"
  echo "$hits"
  exit 1
fi
echo "no system conditions under $dir"
