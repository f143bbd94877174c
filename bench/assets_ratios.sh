#!/usr/bin/env bash
# Prints the asset package ratios: a 50 MB scrambled package unscrambled, opened and read
# whole versus `cat FILE > /dev/null`, the peak extra resident memory of that load versus the
# file size (mapped in place, and the copy-out way for comparison), then the in-process
# Google Benchmark figures (opening alone at 1/10/50 MB, glTF load versus tinygltf's parse).
# Usage: bench/assets_ratios.sh [build-dir]   (default build/; run scripts/test first)
set -euo pipefail
build=${1:-build}
bench="$build/bench/assets_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$("$bench" generate "$work" 50)
size=$(stat -c %s "$file")
runs=9

# Median wall time in microseconds of a command, over $runs runs after one warm-up.
median_us() {
  "$@" >/dev/null
  local times=()
  for _ in $(seq $runs); do
    local start end
    start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

load_us=$(median_us "$bench" load "$file")
checked_us=$(median_us "$bench" load-checked "$file")
cat_us=$(median_us sh -c "cat '$file' > /dev/null")
idle_us=$(median_us "$bench" idle)
mapped_peak=$("$bench" load "$file" | awk '/peak_extra_bytes/ {print $2}')
copy_peak=$("$bench" load-copy "$file" | awk '/peak_extra_bytes/ {print $2}')

echo "file: $size bytes"
echo "unscramble+open+read all: ${load_us} us (process start-up alone ${idle_us} us); cat: ${cat_us} us"
awk -v a="$load_us" -v b="$cat_us" 'BEGIN { printf "ratio load/cat (whole processes): %.2f\n", a / b }'
awk -v a="$checked_us" -v b="$cat_us" 'BEGIN { printf "ratio load with every entry copied and CRC-checked/cat: %.2f\n", a / b }'
awk -v p="$mapped_peak" -v s="$size" 'BEGIN { printf "peak extra resident memory / file size, mapped in place: %.2f\n", p / s }'
awk -v p="$copy_peak" -v s="$size" 'BEGIN { printf "peak extra resident memory / file size, whole file + copy: %.2f\n", p / s }'
"$bench" --benchmark_min_time=0.2
