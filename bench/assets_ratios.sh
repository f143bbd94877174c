#!/usr/bin/env bash
# The package figures the README quotes, each a ratio of two whole processes measured the same
# way: both started by `assets_bench vs` through /bin/sh -c, output to /dev/null, run in turn
# A B A B ... after one warm-up each, the ratio taken pair by pair and its median printed. The
# package is the 50 MB benchmark model package (bench_content.h). The model load's own
# figures (to the first frame drawn) are bench/load_ratios.sh's.
#   check  `velmo-pack check` of the plain package vs cat, and vs itself held to one core
#          (taskset; its decodes run a worker a core)
#   open   system calls made by a load (strace, when installed): no stat or time-zone read
#          per entry
# (The glTF loader against tinygltf: bench/gltf_ratios.sh.)
# Usage: bench/assets_ratios.sh [build-dir] [runs]   (default build/, 21)
set -euo pipefail
build=${1:-build}
runs=${2:-21}
bench="$build/bench/assets_bench"
load="$build/bench/model_load"
pack="$build/tools/velmo-pack/velmo-pack"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work" 50 >/dev/null
asset="$work/Bench.asset"
echo "file: Bench.asset $(stat -c %s "$asset") bytes ($(ls -R "$work/folder" | grep -c '\.') entries)"

echo "== check: velmo-pack check Bench.asset (A) vs cat Bench.asset (B)"
"$bench" vs "$runs" "exec $pack check $asset" "exec cat $asset"
if command -v taskset >/dev/null 2>&1; then
  echo "== check: velmo-pack check Bench.asset (A) vs the same on one core (B)"
  "$bench" vs "$runs" "exec $pack check $asset" "exec taskset -c 0 $pack check $asset"
fi
if command -v strace >/dev/null 2>&1; then
  echo "== system calls of model_load Bench.asset --null, by name"
  strace -f -c -o "$work/strace.txt" "$load" "$asset" --null >/dev/null 2>&1
  awk 'NR > 2 && $1 !~ /^-/ { printf "  %s %s\n", $NF, $4 }' "$work/strace.txt"
fi
