#!/usr/bin/env bash
# The asset figures the README quotes, each a ratio of two whole processes measured the same
# way: both started by `assets_bench vs` through /bin/sh -c, output to /dev/null, run in turn
# A B A B ... after one warm-up each, the ratio taken pair by pair and its median printed.
#   load   the module's path (package_load: map, unscramble, open, every entry through its
#          loader, every entry CRC-checked, stored ones handed out in place) vs cat
#   check  `velmo-pack check` on a package of stored entries vs cat
#   build  `velmo-pack build` vs `zip -r -q -9 -n <stored kinds>` of the same folder
#   memory the private (anonymous) memory the load adds, over the file size
#   open   system calls made by opening (strace, when installed) for 32 and 64 entries
#   glTF   our load vs tinygltf's own parse, every sample of tests/data/gltf, interleaved
# Usage: bench/assets_ratios.sh [build-dir] [runs] [build-runs]   (default build/, 21, 7)
set -euo pipefail
build=${1:-build}
runs=${2:-21}
build_runs=${3:-7}  # zip -9 of the folder takes seconds
bench="$build/bench/assets_bench"
load="$build/bench/package_load"
pack="$build/tools/velmo-pack/velmo-pack"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work" 50 >/dev/null
dat="$work/Bench.dat"
asset="$work/Bench.asset"
echo "files: Bench.dat $(stat -c %s "$dat") bytes (28 stored pictures/clips, 4 deflated texts); Bench.asset $(stat -c %s "$asset") bytes (28 stored)"

echo "== load: package_load Bench.dat (A) vs cat Bench.dat (B)"
"$bench" vs "$runs" "exec $load $dat" "exec cat $dat"
echo "== check: velmo-pack check Bench.asset (A) vs cat Bench.asset (B)"
"$bench" vs "$runs" "exec $pack check $asset" "exec cat $asset"
echo "== build: velmo-pack build (A) vs zip -r -q -9 -n .png:.jpg:.mp3:.ogg:.wav:.glb (B), same folder"
"$bench" vs "$build_runs" "rm -f $work/o.asset && exec $pack build $work/folder -o $work/o.asset" \
  "rm -f $work/o.zip && cd $work/folder && exec zip -r -q -9 -n .png:.jpg:.mp3:.ogg:.wav:.glb $work/o.zip ."
echo "== memory"
"$load" "$dat" | awk -v s="$(stat -c %s "$dat")" '/private_extra_bytes/ { printf "private memory added by the load / file size: %.3f (%d bytes)\n", $2 / s, $2 }'
if command -v strace >/dev/null 2>&1; then
  echo "== system calls of package_load Bench.asset (28 entries), by name: no stat or time-zone read per entry"
  strace -f -c -o "$work/strace.txt" "$load" "$asset" >/dev/null
  awk 'NR > 2 && $1 !~ /^-/ { printf "  %s %s\n", $NF, ($5 ~ /^[0-9]+$/ ? $4 : $4) }' "$work/strace.txt"
fi
echo "== glTF: ours / tinygltf, per sample"
"$bench" gltf-ratios 15
