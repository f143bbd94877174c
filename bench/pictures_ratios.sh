#!/usr/bin/env bash
# Prints the picture ratios, whole processes timed the same way (A and B in turn, median of
# the pair ratios after one warm-up each):
#   JPEG encode of a 1920x1080 frame at quality 80: our encoder (pictures_bench encode-jpeg,
#     reading the same PPM) against `cjpeg -quality 80`; goal <= 1.2
#   PNG decode of a 2048x2048 RGBA texture: decodePicture against libspng called directly
# then the in-process Google Benchmark figures of the same two paths.
# Usage: bench/pictures_ratios.sh [build-dir]   (default build/)
set -euo pipefail
build=${1:-build}
bench="$build/bench/pictures_bench"
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-11}

"$bench" make-frame "$src/tests/data/pictures/mondello.jpg" "$work/frame.ppm" 1920 1080
"$bench" make-texture "$src/tests/data/pictures/alpha_blend_texture.png" "$work/texture.png" 2048

now_us() { echo $(( $(date +%s%N) / 1000 )); }

# Median of the ratios A/B over $runs interleaved pairs, and the medians of A and B in us.
pair() {
  local a="$1" b="$2" ratios=() as=() bs=()
  sh -c "$a" >/dev/null; sh -c "$b" >/dev/null
  for _ in $(seq "$runs"); do
    local t0 t1 t2
    t0=$(now_us); sh -c "exec $a" >/dev/null; t1=$(now_us); sh -c "exec $b" >/dev/null; t2=$(now_us)
    as+=($((t1 - t0))); bs+=($((t2 - t1)))
    ratios+=("$(awk -v x=$((t1 - t0)) -v y=$((t2 - t1)) 'BEGIN { printf "%.4f", x / y }')")
  done
  local mid=$(( (runs + 1) / 2 ))
  echo "$(printf '%s\n' "${ratios[@]}" | sort -g | sed -n "${mid}p") $(printf '%s\n' "${as[@]}" | sort -n | sed -n "${mid}p") $(printf '%s\n' "${bs[@]}" | sort -n | sed -n "${mid}p")"
}

read -r jr ja jb < <(pair "$bench encode-jpeg $work/frame.ppm $work/ours.jpg 80" "cjpeg -quality 80 -outfile $work/cjpeg.jpg $work/frame.ppm")
echo "JPEG encode 1920x1080 q80 (whole processes, PPM in, JPEG file out): ours ${ja} us, cjpeg ${jb} us"
echo "ratio ours/cjpeg: $jr (goal <= 1.2); sizes: ours $(stat -c %s "$work/ours.jpg") B, cjpeg $(stat -c %s "$work/cjpeg.jpg") B"
read -r pr pa pb < <(pair "$bench decode $work/texture.png" "$bench decode-spng $work/texture.png")
echo "PNG decode 2048x2048 RGBA (whole processes, $(stat -c %s "$work/texture.png") B file): decodePicture ${pa} us, libspng direct ${pb} us"
echo "ratio decodePicture/libspng: $pr"
"$bench" --benchmark_min_time=0.5 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null
