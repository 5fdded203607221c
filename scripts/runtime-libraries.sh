#!/usr/bin/env bash
# The shared libraries the program needs at run time, and the Debian packages that hold them:
# runtime-libraries.sh ENTRY MODULE. `ldd` of the entry alone shows only GIO's part, since the
# program proper is a module carried inside it; this reads both.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 ENTRY MODULE" >&2; exit 2; }
needed() { objdump -p "$1" | awk '$1 == "NEEDED" { print $2 }'; }
libraries=$( { needed "$1"; needed "$2"; } | sort -u)
resolved=$(ldd "$2" "$1" 2>/dev/null || true)
echo "Libraries the program links directly (entry and module), and their packages:"
for soname in $libraries; do
  # "name => /path (address)", or "/path (address)" for the dynamic loader.
  path=$(awk -v s="$soname" '$1 == s && $3 ~ /^\// { print $3 } $1 ~ "/" s "$" { print $1 }' <<<"$resolved" | head -n1)
  package=""
  if [ -n "$path" ] && command -v dpkg >/dev/null; then
    package=$( (dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null || true) | head -n1 | cut -d: -f1)
  fi
  printf '  %-34s %s\n' "$soname" "${package:-${path:-not found}}"
done
echo "Loaded when present: libayatana-appindicator3.so.1 (or libappindicator3.so.1), for the tray icon."
