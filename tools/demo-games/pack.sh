#!/usr/bin/env bash
# Packs the demo games into game folders for the development platform:
#   pack.sh OUT NEBULA_BINARY PIXEL_BINARY SOURCE_DIR
# OUT/<slug>/ holds the build file and manifest.json (see tools/devplatform/demo.h).
# Builds are reproducible: fixed times, sorted entries, no owner names.
set -euo pipefail
out=$1 nebula=$2 pixel=$3 src=$4
stamp=1700000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
next="$out.new"
rm -rf "$next"
mkdir -p "$next"

# The manifest as the platform sends it; the development platform adds the address.
manifest() {  # slug file archive launch version
  local slug=$1 file=$2 archive=$3 launch=$4 version=$5
  local path="$next/$slug/$file" sha size id
  sha=$(sha256sum "$path" | cut -d' ' -f1)
  size=$(stat -c %s "$path")
  id="${sha:0:8}-${sha:8:4}-${sha:12:4}-${sha:16:4}-${sha:20:12}"
  cat > "$next/$slug/manifest.json" <<JSON
{
  "url": "$file",
  "buildId": "$id",
  "sha256": "$sha",
  "fileName": "$file",
  "archive": "$archive",
  "sizeBytes": $size,
  "launch": "$launch",
  "version": "$version"
}
JSON
}

# Nebula Drift: a compiled program in a ZIP, started through the launch hint.
g="$work/nebula-drift"
mkdir -p "$g/bin" "$g/data"
install -m 0755 "$nebula" "$g/bin/nebula-drift"
printf 'rings: 12\nstar: dying\n' > "$g/data/track.txt"
chmod 0644 "$g/data/track.txt"
find "$g" -exec touch -h -d "@$stamp" {} +
mkdir -p "$next/nebula-drift"
(cd "$g" && find bin data | LC_ALL=C sort | zip -qX "$next/nebula-drift/nebula-drift-1.0.0.zip" -@)
manifest nebula-drift nebula-drift-1.0.0.zip zip bin/nebula-drift 1.0.0

# Lantern Keep: a shell script in a gzip-compressed tar below a top-level folder; the hint
# names the script relative to that folder.
g="$work/lantern-keep/LanternKeep-1.0"
mkdir -p "$g/assets"
install -m 0755 "$src/lantern-keep.sh" "$g/lantern-keep.sh"
install -m 0644 "$src/tower.txt" "$g/assets/tower.txt"
mkdir -p "$next/lantern-keep"
tar --sort=name --mtime="@$stamp" --owner=0 --group=0 --numeric-owner -C "$work/lantern-keep" -cf - LanternKeep-1.0 |
  gzip -n9 > "$next/lantern-keep/lantern-keep-1.0.tar.gz"
manifest lantern-keep lantern-keep-1.0.tar.gz tar.gz lantern-keep.sh 1.0

# Pixel Hollow: the build is the program itself, found by the executable search.
mkdir -p "$next/pixel-hollow"
install -m 0644 "$pixel" "$next/pixel-hollow/pixel-hollow"
manifest pixel-hollow pixel-hollow "" "" 0.9.1

rm -rf "$out"
mv "$next" "$out"
