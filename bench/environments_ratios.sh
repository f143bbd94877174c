#!/usr/bin/env bash
# Prints the environments' figures:
#  - the built-in resources package's size and velmo-worldgen's run (its own timing line);
#  - the logic of one frame with each environment shown (flocks, bobbing, ambient sound;
#    nothing drawn) as callgrind's instruction count a frame, the stable figure, and the
#    wall time a frame;
#  - the 1280 x 720 frame with the sample Fox in environments against the Fox alone on the
#    plain sky (headless GLES, interleaved repetitions), with draw calls a frame;
#  - setEnviromentType to the first frame drawn with the environment, first use in a fresh
#    module (template, glTF, sky and ground decoded, the sky's light prefiltered), and the same
#    after the farm was shown (no sky change for the types that share its sky).
# Usage: bench/environments_ratios.sh [build-dir]   (default build/; build it first)
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== resources"
ls -l "$build/src/velmo-resources.asset" | awk '{printf "velmo-resources.asset: %.2f MB\n", $5 / 1e6}'
"$build/tools/velmo-worldgen/velmo-worldgen" --out "$work/world"

echo "== logic a frame (callgrind instructions, wall time)"
for type in Sea Galaxy Forest Farm Lake Grassland Dinosaur City Stadium; do
  wall=$("$build/bench/environment_logic" "$type" 6000 2>/dev/null)
  if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.$type" --toggle-collect='*measuredFrames*' \
      "$build/bench/environment_logic" "$type" 600 >/dev/null 2>"$work/cg.$type.log"
    ir=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.$type.log")
    echo "$wall; $((ir / 600)) instructions a frame"
  else
    echo "$wall (no valgrind: no instruction count)"
  fi
done

echo "== frames and switches"
"$build/bench/environments_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_filter='FoxAlone|FoxOnSky|EnvironmentFrame|SwitchToFirstFrame|SwitchFromFarm' 2>/dev/null |
  grep -E '_median|^Benchmark|^-'
