#!/usr/bin/env bash
# Frame time of glTF models at 1280x720: velmo's renderer (gltf_bench frames: headless EGL,
# llvmpipe) against the three.js reference renderer (gltf-reference's render: headless
# Chromium, SwiftShader), both from the model's front with its bounding sphere touching the
# picture's narrower edges, field of view 60, lit by the same grey studio dome and no light,
# 4x MSAA, and each frame read back and written as PNG. The two run in turn, model by model,
# FRAMES frames each; the first frame of each (loading, shader compilation) is left out and the
# median of the rest printed, with the ratio ours / reference.
# Usage: bench/gltf_frame_ratios.sh REFERENCE-DIR [build-dir] [frames] MODEL...   (default build/, 9)
set -euo pipefail
reference=${1:?the gltf-reference folder (its render script)}
build=${2:-build}
frames=${3:-9}
shift $(( $# < 3 ? $# : 3 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.1f", v[int((NR + 1) / 2)] }'; }
printf "%-28s %10s %10s %6s\n" model "ours ms" "three ms" ratio
for model in "$@"; do
  : >"$work/batch.txt"
  for i in $(seq "$frames"); do echo "$model $work/ref_$i.png" >>"$work/batch.txt"; done
  three=$("$reference/render" --batch "$work/batch.txt" --size 1280x720 2>/dev/null |
          awk '/^\[[0-9]+\/[0-9]+\]/ && $1 != "[1/'"$frames"']" { print $4 * 1000 }' | median)
  ours=$("$build/bench/gltf_bench" frames "$model" "$frames" 1280x720 2>/dev/null | awk '/^frame_ms/ { print $2 }' | median)
  printf "%-28s %10s %10s %6.2f\n" "$(basename "$model")" "$ours" "$three" "$(awk -v a="$ours" -v b="$three" 'BEGIN { print (b > 0 ? a / b : 0) }')"
done
