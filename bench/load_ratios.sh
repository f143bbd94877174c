#!/usr/bin/env bash
# The load figures the README quotes, all from whole fresh processes on headless GLES (EGL,
# llvmpipe) at 1280x720:
#   load    model_load (bench/model_load.cpp: the module's loadAsset through the bridge to the
#           first frame drawn with the model) of the sample Fox and of the benchmark model
#           package (bench_content.h) at each size, RUNS runs each, the packages taken in turn
#           run by run; the median of every figure it prints
#   build   velmo-pack build of each size's folder against zip with the same choice of what
#           is stored (-n: pictures, clips, .glb) and deflating the rest at -8 (zip 3.0
#           ignores -n at -9 and would deflate the pictures too), both through
#           `assets_bench vs` (the same /bin/sh -c start, output to /dev/null, in turn A B A B
#           after a warm-up each): median wall time, peak resident memory, median ratio
# Usage: bench/load_ratios.sh [build-dir] [runs] [sizes]   (default build/, 7, "5 50 500")
# VELMO_BENCH_DIR=DIR keeps the generated packages in DIR/<size>/ for later runs.
set -euo pipefail
build=${1:-build}
runs=${2:-7}
sizes=${3:-5 50 500}
bench="$build/bench/assets_bench"
load="$build/bench/model_load"
pack="$build/tools/velmo-pack/velmo-pack"
work=${VELMO_BENCH_DIR:-$(mktemp -d)}
[ -n "${VELMO_BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT

packages=("$build/samples/Fox.dat")
for size in $sizes; do
  if [ ! -f "$work/$size/Bench.dat" ]; then "$bench" generate "$work/$size" "$size" >/dev/null; fi
  packages+=("$work/$size/Bench.dat")
done

rm -f "$work"/figures.*
for package in "${packages[@]}"; do "$load" "$package" >/dev/null 2>&1; done  # warm-up
for ((run = 0; run < runs; ++run)); do
  for i in "${!packages[@]}"; do "$load" "${packages[$i]}" 2>/dev/null >>"$work/figures.$i"; done
done
for i in "${!packages[@]}"; do
  echo "== model_load ${packages[$i]#"$work/"} ($(stat -c %s "${packages[$i]}") bytes), median of $runs runs"
  awk '{ v[$1] = v[$1] " " $2 } END { for (k in v) print k, v[k] }' "$work/figures.$i" | sort |
    while read -r name values; do
      printf '  %-34s %s\n' "$name" "$(tr ' ' '\n' <<<"$values" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')"
    done
done

for size in $sizes; do
  folder="$work/$size/folder"
  echo "== build $size MB: velmo-pack build (A) vs zip -r -q -8 -n .png:.jpg:.jpeg:.mp3:.ogg:.wav:.glb (B), same folder"
  "$bench" vs 5 "rm -f $work/o.dat && exec $pack build $folder -o $work/o.dat" \
    "rm -f $work/o.zip && cd $folder && exec zip -r -q -8 -n .png:.jpg:.jpeg:.mp3:.ogg:.wav:.glb $work/o.zip ."
done
