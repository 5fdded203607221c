#!/bin/sh
# Lantern Keep, demo build: a shell-script game. Lights a lantern a second, ten in all,
# or stops at the first SIGINT or SIGTERM.
trap 'echo "the keep goes dark"; exit 0' INT TERM
here=$(cd "$(dirname "$0")" && pwd)
echo "Lantern Keep (demo build) - keeper ${PARLUNE_USERNAME:-unknown}"
cat "$here/assets/tower.txt"
i=1
while [ "$i" -le 10 ]; do
  sleep 1
  echo "lantern $i lit"
  i=$((i + 1))
done
echo "every lantern burns"
