#!/usr/bin/env bash
# Runs every shell block (```sh) of README.md and docs/*.md, so the docs cannot go stale:
#   - a block whose first line is "# runs in: PATH[, PATH...] (why)" is run by those scripts or
#     tests instead (each PATH must exist in the repository); it is not run here
#   - a block with "$ COMMAND" lines is a transcript: each command runs and its standard
#     output must be the lines that follow it, up to the next "$ " line
#   - any other block runs as a script (bash -e) and must succeed
# Blocks run in order, in one scratch folder per page that looks like the repository's root
# (its folders linked, build/ the build tree under test), without a display, with a few
# stand-ins for what the docs assume a user has: MyModel.glb (the Duck), poster.jpg,
# frame1.jpg and frame2.jpg (a target picture and two camera frames of it).
# Usage: run_doc_commands.sh SOURCE_DIR BUILD_DIR [PAGE...]
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
build_dir="$(cd "$2" && pwd)"
shift 2
pages=("$@")
if [ ${#pages[@]} -eq 0 ]; then pages=("$source_dir/README.md" "$source_dir"/docs/*.md); fi
work="$(mktemp -d "${TMPDIR:-/tmp}/velmo-docs-XXXXXX")"
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY VELMO_RESOURCES
export TMPDIR="$work/tmp" HOME="$work/home"
mkdir -p "$TMPDIR" "$HOME"

failures=0
checked=0
referred=0
fail() {
  echo "FAILED $1" >&2
  [ -n "${2:-}" ] && sed 's/^/    /' "$2" | tail -n 25 >&2
  failures=$((failures + 1))
}

sandbox() {  # PAGE NAME: a fresh root-like folder
  local root="$work/$2"
  mkdir -p "$root"
  for entry in "$source_dir"/* "$source_dir"/.ci; do
    case "$(basename "$entry")" in build|build-*) continue ;; esac
    ln -s "$entry" "$root/$(basename "$entry")"
  done
  ln -s "$build_dir" "$root/build"
  cp "$source_dir/tests/data/gltf/Duck.glb" "$root/MyModel.glb"
  cp "$source_dir/tests/data/targets/boat/img1.jpg" "$root/poster.jpg"
  cp "$source_dir/tests/data/targets/boat/img2.jpg" "$root/frame1.jpg"
  cp "$source_dir/tests/data/targets/boat/img3.jpg" "$root/frame2.jpg"
  echo "$root"
}

run_transcript() {  # BLOCK ROOT WHERE
  local block="$1" root="$2" where="$3" command="" expected="$work/expected" actual="$work/actual"
  : > "$expected"
  finish_command() {
    [ -z "$command" ] && return
    (cd "$root" && timeout 300 bash -c "$command" < /dev/null > "$actual" 2> "$work/stderr")
    if ! diff <(sed 's/[[:space:]]*$//' "$expected") <(sed 's/[[:space:]]*$//' "$actual") > "$work/diff"; then
      fail "$where: \$ $command" "$work/diff"
    fi
    : > "$expected"
  }
  local continued=0
  while IFS= read -r line; do
    if [ "$continued" -eq 1 ]; then
      command+=$'\n'"$line"
      [[ "$line" == *'\' ]] || continued=0
    elif [[ "$line" == '$ '* ]]; then
      finish_command
      command="${line#\$ }"
      [[ "$line" == *'\' ]] && continued=1
    else
      printf '%s\n' "$line" >> "$expected"
    fi
  done < "$block"
  finish_command
}

for page in "${pages[@]}"; do
  name="$(basename "$page" .md)"
  root="$(sandbox "$page" "$name")"
  # Each block into its own file, named with its first line's number.
  mkdir -p "$work/blocks/$name"
  awk -v out="$work/blocks/$name" '
    /^```sh[[:space:]]*$/ { inside = 1; start = NR + 1; file = sprintf("%s/%06d.sh", out, start); printf "" > file; next }
    /^```/ && inside { inside = 0; close(file); next }
    inside { print >> file }
  ' "$page"
  for block in "$work/blocks/$name"/*.sh; do
    [ -e "$block" ] || continue
    where="${page#"$source_dir"/}:$((10#$(basename "$block" .sh)))"
    first="$(head -n 1 "$block")"
    if [[ "$first" =~ ^#\ runs\ in:\ (.*)$ ]]; then
      # "PATH, PATH (why)": every named path exists.
      list="${BASH_REMATCH[1]%%(*}"
      IFS=',' read -ra paths <<< "$list"
      for path in "${paths[@]}"; do
        path="$(echo "$path" | awk '{print $1}')"
        [ -e "$source_dir/$path" ] || fail "$where: runs in $path, which does not exist"
      done
      referred=$((referred + 1))
      continue
    fi
    checked=$((checked + 1))
    if grep -q '^\$ ' "$block"; then
      run_transcript "$block" "$root" "$where"
    elif ! (cd "$root" && timeout 300 bash -e "$block" < /dev/null > "$work/out" 2>&1); then
      fail "$where" "$work/out"
    fi
  done
done
echo "docs: $checked blocks run, $referred run elsewhere, $failures failed"
[ "$failures" -eq 0 ]
