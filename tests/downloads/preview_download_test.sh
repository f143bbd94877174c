#!/usr/bin/env bash
# velmo-preview's @download end to end: a loopback server serves the sample package; the
# first run is cut off part-way (incomplete, exit 1), the second resumes it to the exact
# file and loads it.
#   preview_download_test.sh PREVIEW SERVER PACKAGE WORKDIR
set -euo pipefail
preview=$1 server=$2 package=$3 work=$4
rm -rf "$work"
mkdir -p "$work/data"
size=$(stat -c %s "$package")
cut=$((size / 2))

"$server" --file "$package" --as /Fox.dat --drop-after "$cut" --drop-times 1 \
  --port-file "$work/port" --lifetime 60 >/dev/null &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 1000); do [ -s "$work/port" ] && break; sleep 0.01; done
port=$(cat "$work/port")

cat >"$work/script.txt" <<SCRIPT
setMessageActivity com.example.Receiver
@frames 1
@download http://127.0.0.1:$port/Fox.dat Fox.dat
loadAsset $work/data/DownLoads/Fox.dat
@seconds 1
@quit
SCRIPT

fail() { echo "preview_download_test: $*" >&2; exit 1; }

set +e
"$preview" --data "$work/data" --size 640x480 --script "$work/script.txt" >"$work/out1.txt" 2>"$work/err1.txt"
rc=$?
set -e
[ "$rc" -eq 1 ] || { cat "$work/err1.txt" >&2; fail "a cut download exited with $rc, not 1"; }
grep -qx "download incomplete: Fox.dat, $cut bytes on disk" "$work/err1.txt" ||
  { cat "$work/err1.txt" >&2; fail "no incomplete line with $cut bytes"; }

set +e
"$preview" --data "$work/data" --size 640x480 --script "$work/script.txt" >"$work/out2.txt" 2>"$work/err2.txt"
rc=$?
set -e
[ "$rc" -eq 0 ] || { cat "$work/err2.txt" >&2; fail "the resumed download exited with $rc"; }
grep -qx "download complete: Fox.dat, $size bytes" "$work/err2.txt" || { cat "$work/err2.txt" >&2; fail "no complete line"; }
cmp "$package" "$work/data/DownLoads/Fox.dat" || fail "the downloaded file differs from the package"
grep -q "^load url is:$work/data/DownLoads/Fox.dat\$" "$work/err2.txt" || fail "the package was not loaded"
if grep -q "MSG_Load_Model_Error" "$work/out2.txt"; then fail "loading the downloaded package failed"; fi
# A missing file and a malformed line: one failed outcome line, one rejected line, exit 1.
cat >"$work/bad.txt" <<SCRIPT
@download http://127.0.0.1:$port/missing.dat missing.dat
@download http://127.0.0.1:$port/Fox.dat
@quit
SCRIPT
set +e
"$preview" --data "$work/data" --script "$work/bad.txt" >/dev/null 2>"$work/err3.txt"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "a failed download exited with $rc, not 1"
grep -qx "download failed: missing.dat: the length query was answered with HTTP 404" "$work/err3.txt" ||
  { cat "$work/err3.txt" >&2; fail "no failed line"; }
grep -qx "script line 2: @download wants URL FILE" "$work/err3.txt" || { cat "$work/err3.txt" >&2; fail "no rejected line"; }
[ ! -e "$work/data/DownLoads/missing.dat" ] || fail "a failed download left a file"
echo "preview_download_test: cut at $cut of $size bytes, resumed to the exact file"
