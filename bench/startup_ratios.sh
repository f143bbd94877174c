#!/usr/bin/env bash
# Prints the empty start-up figure: velmo-preview running a script of "@frames 1" and
# "@quit" (the module built, the renderer started on headless EGL, the first 1280x720 frame
# drawn, the process gone) against bench/minimal_gles_start, which only makes the same kind
# of context and clears and resolves one 4x multisampled frame of that size; whole
# processes, fresh, run in turn after one warm-up each, the ratio taken pair by pair.
# Also the minimal program without multisampling, for scale.
# Usage: bench/startup_ratios.sh [build-dir]   (default build/)
set -euo pipefail
build=${1:-build}
preview="$build/tools/velmo-preview/velmo-preview"
peer="$build/bench/minimal_gles_start"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=21
printf '@frames 1\n@quit\n' > "$work/empty.txt"

# Wall microseconds of one run of a command.
run_us() {
  local start end
  start=$(date +%s%N); "$@" >/dev/null 2>&1; end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

median() { sort -g | sed -n "$(( (runs + 1) / 2 ))p"; }

"$preview" --data "$work/data" --script "$work/empty.txt" >/dev/null 2>&1
"$peer" >/dev/null 2>&1
ours=() theirs=() ratios=() plain=()
for _ in $(seq $runs); do
  a=$(run_us "$preview" --data "$work/data" --script "$work/empty.txt")
  b=$(run_us "$peer" 4)
  c=$(run_us "$peer" 0)
  ours+=("$a"); theirs+=("$b"); plain+=("$c")
  ratios+=("$(awk -v x="$a" -v y="$b" 'BEGIN { printf "%.4f", x / y }')")
done
echo "empty start-up to the first frame, whole processes (median of $runs):"
echo "  velmo-preview            $(printf '%s\n' "${ours[@]}" | median) us"
echo "  minimal GLES, 4x MSAA    $(printf '%s\n' "${theirs[@]}" | median) us"
echo "  minimal GLES, no MSAA    $(printf '%s\n' "${plain[@]}" | median) us"
echo "  ratio velmo/minimal (pair by pair): $(printf '%s\n' "${ratios[@]}" | median)"
