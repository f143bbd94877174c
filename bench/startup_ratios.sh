#!/usr/bin/env bash
# Prints the empty start-up figures: velmo-preview running a script of "@frames 1" and "@quit"
# (the module built, the renderer started on headless EGL, the first 1280x720 frame drawn)
# against bench/minimal_gles_start, which only makes the same kind of context and clears and
# resolves one 4x multisampled frame of that size; whole processes, fresh, run in turn after
# one warm-up each, ratios taken pair by pair. Two times of each run:
#   to first frame  from just before the process starts until its first frame is finished
#                   (both print CLOCK_REALTIME then, --first-frame-clock)
#   whole process   until the process has ended (its exit included)
# Also the minimal program without multisampling, for scale.
# Usage: bench/startup_ratios.sh [build-dir] [runs]   (default build/, 21)
set -euo pipefail
build=${1:-build}
runs=${2:-21}
preview="$build/tools/velmo-preview/velmo-preview"
peer="$build/bench/minimal_gles_start"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '@frames 1\n@quit\n' > "$work/empty.txt"

# "FIRST WHOLE" in microseconds for one run of a command printing first_frame_clock_ns.
run_us() {
  local start end first
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$work/err" || true
  end=$(date +%s%N)
  first=$(awk '/^first_frame_clock_ns/ { print $2 }' "$work/err")
  echo "$(( (${first:-$end} - start) / 1000 )) $(( (end - start) / 1000 ))"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.4f", x / y }'; }

"$preview" --data "$work/data" --script "$work/empty.txt" >/dev/null 2>&1
"$peer" >/dev/null 2>&1
ours_first=() ours_whole=() peer_first=() peer_whole=() plain_first=() first_ratios=() whole_ratios=()
for _ in $(seq "$runs"); do
  read -r af aw < <(run_us "$preview" --data "$work/data" --script "$work/empty.txt" --first-frame-clock)
  read -r bf bw < <(run_us "$peer" 4 --first-frame-clock)
  read -r cf _ < <(run_us "$peer" 0 --first-frame-clock)
  ours_first+=("$af"); ours_whole+=("$aw"); peer_first+=("$bf"); peer_whole+=("$bw"); plain_first+=("$cf")
  first_ratios+=("$(ratio "$af" "$bf")"); whole_ratios+=("$(ratio "$aw" "$bw")")
done
echo "empty start-up, whole processes (median of $runs; load average $(cut -d' ' -f1-3 /proc/loadavg)):"
echo "                            to first frame   whole process"
printf '  velmo-preview            %9s us   %9s us\n' "$(printf '%s\n' "${ours_first[@]}" | median)" "$(printf '%s\n' "${ours_whole[@]}" | median)"
printf '  minimal GLES, 4x MSAA    %9s us   %9s us\n' "$(printf '%s\n' "${peer_first[@]}" | median)" "$(printf '%s\n' "${peer_whole[@]}" | median)"
printf '  minimal GLES, no MSAA    %9s us\n' "$(printf '%s\n' "${plain_first[@]}" | median)"
echo "  ratio velmo/minimal (pair by pair): to first frame $(printf '%s\n' "${first_ratios[@]}" | median), whole $(printf '%s\n' "${whole_ratios[@]}" | median)"
