#!/usr/bin/env bash
# A whole install of a 1 GiB ZIP build (~200 files) from the stand-in platform on 127.0.0.1
# (manifest, download, digest, extraction, record), timed beside curl -o + sha256sum +
# bsdtar -xf of the same file in the same run; the download alone beside curl -o; and the
# resident memory of a 4 GiB install.
# Each on all cores and again on two (taskset -c 0,1, the tools too).
# Targets: install <= 0.25 x the tools' total on all cores, <= 0.4 on two; download >= 0.95
# x curl's throughput; resident memory grows by less than 64 MiB during the 4 GiB install.
# Ratios of the best of $ROUNDS runs each (medians beside), page cache warm. MEM_GIB=0
# skips the 4 GiB install.
set -euo pipefail
build=$(realpath "${1:-build}")
bin=$build/bench/install_bench
data=$build/bench-data/install
rounds=${ROUNDS:-3}
mem_gib=${MEM_GIB:-4}
[ -x "$bin" ] || { echo "missing $bin: build first"; exit 1; }
for tool in curl sha256sum bsdtar python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool"; exit 1; }
done
mkdir -p "$data"

# make_zip FILE GIB COMPRESS: ~200 files of 2 to 10 MiB (GIB=1) or larger; with COMPRESS
# a third of them text that deflates, like game data, else everything stored.
make_zip() {
  [ -f "$1" ] && return
  echo "generating $1 (once)..."
  python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys, zipfile
path, gib, compress = sys.argv[1], float(sys.argv[2]), sys.argv[3] == "1"
rng = random.Random(11)
target = int(gib * (1 << 30))
count = 200
words = [("".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))).encode()
         for _ in range(4000)]
base = b" ".join(rng.choice(words) for _ in range(200000))
def text(n):
    out = bytearray()
    while len(out) < n:
        o = rng.randrange(len(base) - 65536)
        out += base[o:o + 65536]
    return bytes(out[:n])
method = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
written = 0
with zipfile.ZipFile(path + ".tmp", "w", method, compresslevel=6) as z:
    for i in range(count):
        size = (target - written) // (count - i)
        size = max(1, int(size * rng.uniform(0.5, 1.5))) if i < count - 1 else target - written
        kind_text = compress and i % 3 == 0
        with z.open(f"Bench/data{i % 9}/chunk{i}.bin", "w", force_zip64=True) as f:
            left = size
            while left:
                n = min(left, 8 << 20)
                f.write(text(n) if kind_text else os.urandom(n))
                left -= n
        if not kind_text:
            written += size
        else:
            written += size // 4  # text shrinks to about a quarter
os.rename(path + ".tmp", path)
PY
}

zip=$data/build.zip
make_zip "$zip" 1 1
size=$(stat -c %s "$zip")
sha=$(sha256sum "$zip" | cut -d' ' -f1)

port_file=$data/port
rm -f "$port_file"
serve() {
  "$bin" serve "$1" "$2" "$port_file" &
  server=$!
  for _ in $(seq 200); do [ -s "$port_file" ] && break; sleep 0.05; done
  [ -s "$port_file" ] || { echo "stand-in platform did not start"; exit 1; }
  base="http://127.0.0.1:$(cat "$port_file")"
}
stop_server() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$port_file"; }
trap 'stop_server; rm -rf "$data/run"' EXIT

now() { date +%s.%N; }
elapsed() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.3f", e - s }'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mibs() { awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f", b / 1048576 / t }'; }
check() { awk -v r="$1" -v lim="$2" -v dir="$3" 'BEGIN { ok = dir == "le" ? r <= lim : r >= lim; print ok ? "ok" : "MISSED" }'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pass LABEL TARGET PREFIX...: $rounds rounds of the tools, our install and our download,
# each run under PREFIX (a CPU set, or nothing).
pass() {
  local label=$1 target=$2
  shift 2
  local curl_best="" sum_best="" tar_best="" tools_best="" ours_best="" dl_best="" growth=""
  local tools_all=() ours_all=() phases=() line s e t_curl t_sum t_tar
  for _ in $(seq "$rounds"); do
    # The standard tools, one after another.
    rm -rf "$run"; mkdir -p "$run/x"; sync
    s=$(now); "$@" curl -s -o "$run/dl.zip" "$base/files/bench.zip"; e=$(now); t_curl=$(elapsed "$s" "$e")
    s=$(now); "$@" sha256sum "$run/dl.zip" >/dev/null; e=$(now); t_sum=$(elapsed "$s" "$e")
    s=$(now); "$@" bsdtar -xf "$run/dl.zip" -C "$run/x"; e=$(now); t_tar=$(elapsed "$s" "$e")
    curl_best=$(min "$t_curl" "$curl_best"); sum_best=$(min "$t_sum" "$sum_best"); tar_best=$(min "$t_tar" "$tar_best")
    tools_all+=("$(awk -v a="$t_curl" -v b="$t_sum" -v c="$t_tar" 'BEGIN { print a + b + c }')")
    tools_best=$(min "${tools_all[-1]}" "$tools_best")

    # The whole install, as the launcher runs it.
    rm -rf "$run"; mkdir -p "$run"; sync
    s=$(now); line=$("$@" "$bin" install "$base" "$run/data" "$run/Games"); e=$(now)
    ours_all+=("$(elapsed "$s" "$e")")
    ours_best=$(min "${ours_all[-1]}" "$ours_best")
    growth=$(echo "$line" | field rss_growth_mib)
    phases+=("$(echo "$line" | sed -n 's/^phases: //p')")
    [ -f "$run/Games/bench/Bench/data0/chunk0.bin" ] || { echo "install left no game folder"; exit 1; }

    # The download alone.
    rm -rf "$run"; mkdir -p "$run"; sync
    s=$(now); "$@" "$bin" download "$base/files/bench.zip" "$run/dl.part" >/dev/null; e=$(now)
    dl_best=$(min "$(elapsed "$s" "$e")" "$dl_best")
    [ "$(stat -c %s "$run/dl.part")" = "$size" ] || { echo "download incomplete"; exit 1; }
  done
  rm -rf "$run"

  local r ours_mbs curl_mbs
  r=$(ratio "$ours_best" "$tools_best")
  echo "install on $label: ours ${ours_best}s | curl -o ${curl_best}s + sha256sum ${sum_best}s + bsdtar -xf ${tar_best}s = ${tools_best}s"
  echo "         ours/tools time ${r} (target <= $target: $(check "$r" "$target" le)); medians $(median "${ours_all[@]}")s / $(median "${tools_all[@]}")s = $(ratio "$(median "${ours_all[@]}")" "$(median "${tools_all[@]}")"); resident memory grew ${growth} MiB"
  echo "         our phases, seconds, per round: $(printf '[%s] ' "${phases[@]}")"
  ours_mbs=$(mibs "$size" "$dl_best")
  curl_mbs=$(mibs "$size" "$curl_best")
  r=$(ratio "$ours_mbs" "$curl_mbs")
  echo "download on $label: ours ${dl_best}s ${ours_mbs} MiB/s | curl -o ${curl_best}s ${curl_mbs} MiB/s"
  echo "         ours/curl throughput ${r} (target >= 0.95: $(check "$r" 0.95 ge))"
}

serve "$zip" "$sha"
run=$data/run
cat "$zip" >/dev/null
echo "build: $(awk -v b="$size" 'BEGIN { printf "%.0f", b / 1048576 }') MiB ZIP, $(bsdtar -tf "$zip" | grep -vc '/$') files; $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

# The trees must agree with bsdtar's.
rm -rf "$run"; mkdir -p "$run/x"
"$bin" install "$base" "$run/data" "$run/Games" >/dev/null
bsdtar -xf "$zip" -C "$run/x"
diff -r "$run/x/Bench" "$run/Games/bench/Bench" >/dev/null || { echo "installed tree differs from bsdtar's"; exit 1; }
rm -rf "$run"

pass "$(nproc) cores" 0.25
# Two cores for everything timed; the stand-in platform stays outside, like a remote server.
if [ "$(nproc)" -gt 2 ] && command -v taskset >/dev/null; then
  pass "2 cores" 0.4 taskset -c 0,1
fi
echo "         load afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
stop_server

if [ "$mem_gib" != 0 ]; then
  big=$data/build-${mem_gib}g.zip
  make_zip "$big" "$mem_gib" 0
  serve "$big" "$(sha256sum "$big" | cut -d' ' -f1)"
  rm -rf "$run"; mkdir -p "$run"
  line=$("$bin" install "$base" "$run/data" "$run/Games")
  growth=$(echo "$line" | field rss_growth_mib)
  echo "memory:  ${mem_gib} GiB install in $(echo "$line" | field seconds)s, resident memory grew ${growth} MiB, peak $(echo "$line" | field peak_rss_mib) MiB"
  echo "         (target < 64 MiB: $(check "$growth" 64 le))"
  rm -rf "$run"
  stop_server
fi
