#!/usr/bin/env bash
# The glTF load figures the README quotes: our loader against tinygltf's parse of the same
# bytes, on every .glb and .gltf below the folders given (default: tests/data/gltf, without
# its invalid/ files).
#   in process  gltf_bench ratios: batches of each interleaved, per-round ratios, our MB/s
#   fresh       one load per fresh process (gltf_bench once), ours and tinygltf in turn, each
#               load timed inside its process; the median of the per-pair ratios
#   memory      the private memory a load keeps, against the bytes it read
# Usage: bench/gltf_ratios.sh [build-dir] [rounds] [fresh-runs] [folder...]   (default build/, 9, 11)
set -euo pipefail
build=${1:-build}
rounds=${2:-9}
runs=${3:-11}
shift $(( $# < 3 ? $# : 3 ))
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(tests/data/gltf)
bench="$build/bench/gltf_bench"
files=()
while IFS= read -r f; do files+=("$f"); done < <(find "${folders[@]}" \( -name '*.glb' -o -name '*.gltf' \) -not -path '*/invalid/*' | sort)

echo "== in process: tinygltf's parse and our load, fastest batch; ratio ours/tinygltf"
"$bench" ratios "$rounds" "${files[@]}"

echo "== fresh processes: ours / tinygltf, one load each (median of $runs pairs; ours in ms)"
for f in "${files[@]}"; do
  pairs=""
  for _ in $(seq "$runs"); do
    a=$("$bench" once ours "$f" | awk '/^seconds/ { print $2 }')
    b=$("$bench" once tinygltf "$f" 2>/dev/null | awk '/^seconds/ { print $2 }' || true)
    pairs+="$a ${b:-0}"$'\n'
  done
  ratio=$(printf "%s" "$pairs" | awk '$2 > 0 { print $1 / $2 }' | sort -g | awk '{ v[NR] = $1 } END { if (NR) printf "%.2f", v[int((NR + 1) / 2)]; else printf "(tinygltf fails)" }')
  ms=$(printf "%s" "$pairs" | awk '{ print $1 * 1000 }' | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }')
  printf "%-60s %-16s %8s ms\n" "$f" "$ratio" "$ms"
done

echo "== private memory a load keeps / the bytes it read (ours, tinygltf)"
for f in "${files[@]}"; do
  ours=$("$bench" memory ours "$f" | awk '/per_file_byte/ { print $2 }')
  tiny=$("$bench" memory tinygltf "$f" 2>/dev/null | awk '/per_file_byte/ { print $2 }' || true)
  printf "%-60s %8s %8s\n" "$f" "$ours" "${tiny:-(fails)}"
done
