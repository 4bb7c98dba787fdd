#!/usr/bin/env bash
# Re-writes the expected files of golden cases from the current program:
#   tools/update_golden.sh [build-dir] [case ...]
# Read every re-written line before committing it. Expected files that hold
# {OS_ERROR} are left alone: mend those by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
program=$build/ostrak
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  for dir in "$root"/tests/data/*/; do cases+=("$(basename "$dir")"); done
fi
for name in "${cases[@]}"; do
  case_dir=$root/tests/data/$name
  [ -f "$case_dir/args" ] || continue
  if grep -rqs '{OS_ERROR}' "$case_dir/expected"; then
    echo "skip $name (holds {OS_ERROR})"; continue
  fi
  work=$(mktemp -d)
  [ -d "$case_dir/input" ] && cp -r "$case_dir/input/." "$work/"
  mapfile -t args < "$case_dir/args"
  set +e
  (cd "$work" && "$program" "${args[@]}" > .stdout 2> .stderr)
  status=$?
  set -e
  mkdir -p "$case_dir/expected"
  # Keep the list of output files the case already checks; a new case checks all.
  outputs=()
  while IFS= read -r f; do
    case $f in stdout|stderr|status) ;; *) outputs+=("$f");; esac
  done < <(cd "$case_dir/expected" && find . -type f | sed 's|^\./||' | sort)
  if [ ${#outputs[@]} -eq 0 ]; then
    for f in "$work"/*; do
      [ -f "$f" ] || continue
      b=$(basename "$f")
      [ -e "$case_dir/input/$b" ] || outputs+=("$b")
    done
  fi
  for b in "${outputs[@]}"; do cp "$work/$b" "$case_dir/expected/$b"; done
  cp "$work/.stdout" "$case_dir/expected/stdout"
  cp "$work/.stderr" "$case_dir/expected/stderr"
  echo "$status" > "$case_dir/expected/status"
  rm -rf "$work"
  echo "updated $name (status $status)"
done
