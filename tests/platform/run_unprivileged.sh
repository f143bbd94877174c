#!/bin/sh
# run_unprivileged.sh TEST_BINARY GTEST_FILTER
# Runs the given cases of a test program as a user that file permissions apply to. CI runs
# as root, for whom read-only files and folders are writable, so those cases would skip:
# as root, a copy of the program runs as "nobody" through setpriv, in a folder of its own
# that is also its temporary folder. Any case that skips (or none run) fails the test.
set -eu
binary=$1
filter=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "setpriv is missing (util-linux)"; exit 1; }
  cp "$binary" "$work/program"
  chmod 755 "$work" "$work/program"
  chown nobody "$work"
  run() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" TMPDIR="$work" "$work/program" "$@"; }
else
  run() { env TMPDIR="$work" "$binary" "$@"; }
fi
output=$(cd "$work" && run --gtest_filter="$filter" 2>&1) || { echo "$output"; exit 1; }
echo "$output"
if echo "$output" | grep -q '\[  SKIPPED \]'; then echo "a case skipped"; exit 1; fi
echo "$output" | grep -q '\[  PASSED  \] [1-9]' || { echo "no case ran"; exit 1; }
