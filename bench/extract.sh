#!/usr/bin/env bash
# Hashing and extraction of a 1 GiB ZIP (~200 files) and a 1 GiB tar.gz, timed as whole
# processes beside openssl, sha256sum, bsdtar and unzip in the same run.
# Targets: hashing the file >= 0.9 x openssl dgst's throughput on the same file (openssl
# speed, in memory, is shown beside: it has no page-cache copy); ZIP <= 0.15 x bsdtar's time;
# tar.gz <= 1.1 x bsdtar's time. Best of $ROUNDS runs each, page cache warm.
set -euo pipefail
build=$(realpath "${1:-build}")
bin=$build/bench/extract_bench
data=$build/bench-data/extract
rounds=${ROUNDS:-3}
[ -x "$bin" ] || { echo "missing $bin: build first"; exit 1; }
for tool in openssl sha256sum bsdtar unzip python3 tar gzip; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
mkdir -p "$data"

if [ ! -f "$data/build.zip" ] || [ ! -f "$data/build.tar.gz" ]; then
  echo "generating test archives in $data (once)..."
  rm -rf "$data/src" "$data/build.zip" "$data/build.tar.gz"
  # ~200 files of 0.1 to 30 MiB, half random bytes (like packed textures), half text.
  python3 - "$data" <<'PY'
import os, random, sys, zipfile
root = sys.argv[1]
src = os.path.join(root, "src")
rng = random.Random(7)
words = [("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))).encode()
         for _ in range(5000)]
base = b" ".join(rng.choice(words) for _ in range(300000))
def text(n):
    out = bytearray()
    while len(out) < n:
        o = rng.randrange(len(base) - 65536)
        out += base[o:o + 65536]
    return bytes(out[:n])
total, i, files = 0, 0, []
while total < 1500 << 20:
    size = int(2 ** rng.uniform(18, 25))
    rel = f"Game/data{i % 7}/part{i // 7}/file{i}.bin"
    path = os.path.join(src, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(size) if i % 2 else text(size))
    files.append(rel); total += size; i += 1
with zipfile.ZipFile(os.path.join(root, "build.zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for rel in files:
        z.write(os.path.join(src, rel), rel)
print(f"{len(files)} files, {total / 2**20:.0f} MiB")
PY
  tar -C "$data/src" -cf - Game | gzip -6 > "$data/build.tar.gz"
fi
zip=$data/build.zip
tgz=$data/build.tar.gz
out=$data/out

now() { date +%s.%N; }
# Best wall time of $rounds runs of a command that writes into $out (emptied before each).
best() {
  local best="" s e t
  for _ in $(seq "$rounds"); do
    rm -rf "$out"; mkdir -p "$out"; sync
    s=$(now); "$@" >/dev/null; e=$(now)
    t=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  rm -rf "$out"
  echo "$best"
}
mib() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.0f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
check() { awk -v r="$1" -v lim="$2" -v dir="$3" 'BEGIN { ok = dir == "le" ? r <= lim : r >= lim; print ok ? "ok" : "MISSED" }'; }

cat "$zip" "$tgz" >/dev/null  # warm the page cache
echo "archives: build.zip $(mib "$zip") MiB ($(unzip -Z1 "$zip" | wc -l) entries), build.tar.gz $(mib "$tgz") MiB; $(nproc) cores"

# Hashing
openssl_kbs=$(openssl speed -evp sha256 -bytes 1048576 -seconds 3 2>/dev/null | awk '/^sha256/ { v = $NF } END { sub(/k$/, "", v); print v }')
openssl_mbs=$(awk -v k="$openssl_kbs" 'BEGIN { printf "%.0f", k * 1000 / 1048576 }')
ours_hash=$(best "$bin" sha256 "$zip")
tool_hash=$(best sha256sum "$zip")
dgst_hash=$(best openssl dgst -sha256 "$zip")
[ "$("$bin" sha256 "$zip" | cut -d' ' -f1)" = "$(sha256sum "$zip" | cut -d' ' -f1)" ] || { echo "digest differs from sha256sum"; exit 1; }
ours_mbs=$(awk -v t="$ours_hash" -v b="$(stat -c %s "$zip")" 'BEGIN { printf "%.0f", b / 1048576 / t }')
tool_mbs=$(awk -v t="$tool_hash" -v b="$(stat -c %s "$zip")" 'BEGIN { printf "%.0f", b / 1048576 / t }')
dgst_mbs=$(awk -v t="$dgst_hash" -v b="$(stat -c %s "$zip")" 'BEGIN { printf "%.0f", b / 1048576 / t }')
r=$(ratio "$ours_mbs" "$dgst_mbs")
echo "sha256:  ours ${ours_hash}s ${ours_mbs} MiB/s | sha256sum ${tool_hash}s ${tool_mbs} MiB/s | openssl dgst ${dgst_hash}s ${dgst_mbs} MiB/s"
echo "         openssl speed (in memory, no file) ${openssl_mbs} MiB/s"
echo "         ours/openssl dgst ${r} (target >= 0.9: $(check "$r" 0.9 ge)), ours/openssl speed $(ratio "$ours_mbs" "$openssl_mbs")"

# ZIP
ours_zip=$(best "$bin" extract zip "$zip" "$out/staging")
bsdtar_zip=$(best bsdtar -xf "$zip" -C "$out")
unzip_zip=$(best unzip -q "$zip" -d "$out")
r=$(ratio "$ours_zip" "$bsdtar_zip")
echo "zip:     ours ${ours_zip}s | bsdtar ${bsdtar_zip}s | unzip ${unzip_zip}s"
echo "         ours/bsdtar time ${r} (target <= 0.15: $(check "$r" 0.15 le)), ours/unzip $(ratio "$ours_zip" "$unzip_zip")"

# tar.gz
ours_tgz=$(best "$bin" extract tar.gz "$tgz" "$out/staging")
bsdtar_tgz=$(best bsdtar -xf "$tgz" -C "$out")
r=$(ratio "$ours_tgz" "$bsdtar_tgz")
echo "tar.gz:  ours ${ours_tgz}s | bsdtar ${bsdtar_tgz}s"
echo "         ours/bsdtar time ${r} (target <= 1.1: $(check "$r" 1.1 le))"

# The extracted trees must agree with the tools'.
rm -rf "$out"; mkdir -p "$out/ref"
"$bin" extract zip "$zip" "$out/zip" && "$bin" extract tar.gz "$tgz" "$out/tgz" && bsdtar -xf "$zip" -C "$out/ref"
diff -r "$out/ref/Game" "$out/zip/Game" >/dev/null && diff -r "$out/ref/Game" "$out/tgz/Game" >/dev/null \
  && echo "trees:   identical to bsdtar's" || { echo "trees differ from bsdtar's"; exit 1; }
rm -rf "$out"
