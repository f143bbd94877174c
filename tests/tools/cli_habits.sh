#!/usr/bin/env bash
# Every tool's command-line habits: --version prints "NAME VERSION" and exits 0; --help ends
# with examples and exits 0; an unknown option is named on standard error and exits 2.
# Usage: cli_habits.sh VERSION TOOL...
set -uo pipefail
version="$1"
shift
failures=0
fail() { echo "FAILED $*" >&2; failures=$((failures + 1)); }
for tool in "$@"; do
  name="$(basename "$tool")"
  out="$("$tool" --version 2>&1)"; status=$?
  [ "$status" -eq 0 ] && [ "$out" = "$name $version" ] || fail "$name --version: status $status, \"$out\""
  out="$("$tool" --help 2>&1)"; status=$?
  [ "$status" -eq 0 ] && grep -q '^Examples:' <<<"$out" || fail "$name --help: status $status, no examples"
  err="$("$tool" --frobnicate 2>&1 >/dev/null)"; status=$?
  [ "$status" -eq 2 ] && grep -q "unknown option --frobnicate" <<<"$err" || fail "$name --frobnicate: status $status, \"$err\""
done
[ "$failures" -eq 0 ] && echo "cli habits: $# tools"
exit $((failures > 0))
