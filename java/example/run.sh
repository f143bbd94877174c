#!/usr/bin/env bash
# Builds what the desktop example host needs (the library, the jars, the sample Fox package)
# and runs it:  java/example/run.sh [PACKAGE] [DATA_DIR]
# PACKAGE defaults to the sample build/samples/Fox.dat. VELMO_BUILD names another build tree
# (default: build/, configured with the release preset when it is not there yet).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VELMO_BUILD:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset release >/dev/null)
fi
cmake --build "$build" --target velmo velmo_java velmo_example_java velmo_samples -- -j"${JOBS:-6}" >/dev/null
exec java -Dvelmo.library="$build/src/libvelmo.so" \
  -cp "$build/java/velmo.jar:$build/java/velmo-example.jar" \
  org.velmo.example.ExampleHost "${1:-$build/samples/Fox.dat}" "${2:-${TMPDIR:-/tmp}/velmo-example}"
