#!/usr/bin/env bash
# Prints the download figures: one download of a 200 MB file from a loopback server by
# HttpDownLoad (a whole process: download_bench fetch) against `curl -s -o` of the same
# URL, interleaved, each a fresh download (median of 5 runs each, after one warm-up), then
# the main thread's time per frame while 4 download panels run against the same scene idle.
# Usage: bench/download_ratios.sh [build-dir]   (default build/; run scripts/test first)
set -euo pipefail
build=${1:-build}
bench="$build/bench/download_bench"
server="$build/tests/velmo-test-http-server"
work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
head -c 200000000 /dev/urandom >"$work/big.bin"
"$server" --file "$work/big.bin" --as /big.bin --port-file "$work/port" --lifetime 600 >/dev/null &
server_pid=$!
for _ in $(seq 1 1000); do [ -s "$work/port" ] && break; sleep 0.01; done
url="http://127.0.0.1:$(cat "$work/port")/big.bin"
runs=5

# Wall time of one fresh download in microseconds.
time_us() {
  rm -f "$work/out.bin"
  local start end
  start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}
velmo() { "$bench" fetch "$url" "$work" out.bin; }
curl_o() { curl -s -o "$work/out.bin" "$url"; }

velmo >/dev/null; curl_o
velmo_times=(); curl_times=()
for _ in $(seq $runs); do
  velmo_times+=("$(time_us velmo)")
  cmp -s "$work/out.bin" "$work/big.bin" || { echo "HttpDownLoad's file differs" >&2; exit 1; }
  curl_times+=("$(time_us curl_o)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }
v=$(median "${velmo_times[@]}")
c=$(median "${curl_times[@]}")
echo "200 MB from loopback, whole processes, median of $runs: HttpDownLoad ${v} us, curl -o ${c} us"
awk -v v="$v" -v c="$c" 'BEGIN { printf "throughput HttpDownLoad/curl: %.2f (%.0f MB/s vs %.0f MB/s)\n", c / v, 200e6 / v, 200e6 / c }'
"$bench" --benchmark_counters_tabular=true
